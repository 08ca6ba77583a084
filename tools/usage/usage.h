// How the tools say a usage error, each the same way: one line on standard error naming the
// program, the command and the setting or word at fault, then a line that says where to read
// more; and one exit status for them all:
//   ntsim: set: B=256: a port takes a value from 0 to 255 (0xff)
//   Run 'ntsim set --help' for more information.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string_view>

namespace tool_usage {

inline constexpr int kUsageStatus = 2;

// Says the usage error `message` of `program`'s `command` (none: of the program itself) as above;
// returns kUsageStatus.
int SayUsageError(std::string_view program, std::string_view command, std::string_view message);

// Parses `argv` with `app` (whose name is the program's); the exit status to end with when the
// parse was all there was to it: --help or --version (0), or a usage error, said as above, of the
// command it was in (a first word that names no command is one too).
std::optional<int> ParseCommandLine(CLI::App &app, int argc, const char *const *argv);

} // namespace tool_usage

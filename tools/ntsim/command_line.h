// The parse of a command line of ntsim or of one of its programs, and the commands that ntsim
// hands to a program of its own beside it (`panel` and `ui`, which need Qt, so that the rest of
// ntsim starts without loading it).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>

namespace ntsim::tool {

// Parses `argv`; the exit status to end with when the parse was all there was to it (--help,
// --version, or a usage error, said on one line).
std::optional<int> ParseCommandLine(CLI::App &app, int argc, const char *const *argv);

// Runs `program` beside ntsim in place of this process, with the words after the command word
// `command` of `argv` and this environment: its exit status is the command's. Returns only when
// it could not be run, after one line on standard error: kFailed.
int RunBeside(const char *program, const char *command, int argc, char **argv);

} // namespace ntsim::tool

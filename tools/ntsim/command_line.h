// The commands that ntsim hands to a program of its own beside it (`panel` and `ui`, which need
// Qt, so that the rest of ntsim starts without loading it). The parse of a command line of ntsim
// or of one of its programs is usage.h's.
#pragma once

#include <usage.h>

namespace ntsim::tool {

using tool_usage::ParseCommandLine;

// Runs `program` beside ntsim in place of this process, with the words after the command word
// `command` of `argv` and this environment: its exit status is the command's. Returns only when
// it could not be run, after one line on standard error: kFailed.
int RunBeside(const char *program, const char *command, int argc, char **argv);

} // namespace ntsim::tool

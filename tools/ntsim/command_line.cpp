#include "command_line.h"

#include "exit_status.h"

#include <beside_this_program.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ntsim::tool {

int RunBeside(const char *program, const char *command, int argc, char **argv)
{
    // ntsim takes no option before its command: the first word that is the command's name is it.
    int first = 1;
    while (first < argc && strcmp(argv[first], command) != 0)
        ++first;
    std::string why;
    ExecBesideThisProgram(program, std::vector<std::string>(argv + std::min(first + 1, argc), argv + argc), why);
    fprintf(stderr, "ntsim: %s: %s\n", command, why.c_str());
    return kFailed;
}

} // namespace ntsim::tool

#include "boot_command.h"

#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "boot") == 0)
        return ntsim::tool::RunBoot(stdout, stderr);
    fprintf(stderr, "usage: ntsim boot\n");
    return ntsim::tool::kBootLeftovers;
}

// `ntsim boot`: exit status 0 when the load succeeded and nothing was left behind, 1 when the
// load failed and nothing was left behind, 3 when the machine file is wrong, 4 when anything
// was left behind (exit_status.h). A host stopping (`ntsim up`, `ntsim down`) exits the same way.
#pragma once

#include "exit_status.h"

#include <ntsim/kernel.h>

#include <cstdio>
#include <string>

namespace ntsim::tool {

int RunBoot(FILE *out, FILE *err);

// "<when>: nothing left behind", or one "<when>: left behind: ..." line for each thing.
std::string LeftoversReport(const char *when, const kernel::Leftovers &left);

// The exit status for a load that went as `boot` says and an unload that left `unloaded`.
int ExitStatus(const kernel::BootResult &boot, const kernel::Leftovers &unloaded);

} // namespace ntsim::tool

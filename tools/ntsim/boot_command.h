// `ntsim boot`: exit status 0 when the load succeeded and nothing was left behind, 1 when the
// load failed and nothing was left behind, 2 when anything was left behind or the machine file
// is wrong.
#pragma once

#include <cstdio>

namespace ntsim::tool {

enum BootExit { kBootClean = 0, kBootLoadFailed = 1, kBootLeftovers = 2 };

int RunBoot(FILE *out, FILE *err);

} // namespace ntsim::tool

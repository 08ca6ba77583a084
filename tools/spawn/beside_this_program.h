// The platform's programs that are installed together find each other in the folder of the one
// that runs, wherever that tree was put: the build's bin/, the prefix's bin/, a package's root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ntsim {

// The path of `name` in the folder of the running program.
std::string BesideThisProgram(std::string_view name);

// Replaces this process by the program `name` beside it, with `arguments` after its name and this
// environment, so that its exit status is this command's. Returns only when that failed, with
// the reason in `why`.
void ExecBesideThisProgram(std::string_view name, const std::vector<std::string> &arguments, std::string &why);

} // namespace ntsim

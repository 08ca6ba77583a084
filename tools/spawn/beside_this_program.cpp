#include "beside_this_program.h"

#include "spawn_environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntsim {

std::string BesideThisProgram(std::string_view name)
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    return self.substr(0, self.find_last_of('/') + 1) + std::string(name);
}

void ExecBesideThisProgram(std::string_view name, const std::vector<std::string> &arguments, std::string &why)
{
    const std::string path = BesideThisProgram(name);
    std::vector<std::string> words{std::string(name)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    SpawnArguments argv(std::move(words));
    execv(path.c_str(), argv.Argv());
    why = "cannot run " + path + ": " + strerror(errno);
}

} // namespace ntsim

#include "outside_host.h"

#include "outside_commands.h"

#include <ntsim/host.h>

#include <cstdio>
#include <cstdlib>

namespace ntsim::tool {

SocketChoice ChooseSocket(const std::string &socketOption)
{
    if (!socketOption.empty())
        return {socketOption, "--socket " + socketOption};
    const char *named = getenv("NTSIM_HOST");
    if (named != nullptr && *named != '\0')
        return {named, std::string("NTSIM_HOST=") + named};
    std::string path = host::DefaultSocketPath();
    return {path, "the default socket " + path};
}

void SayAbout(const std::string &setting, const std::string &text)
{
    fprintf(stderr, "ntsim: %s: %s\n", setting.c_str(), text.c_str());
}

std::unique_ptr<host::OutsideLink> ConnectTo(const SocketChoice &socket)
{
    std::string why;
    auto link = host::OutsideLink::Connect(socket.path, why);
    if (!link)
        SayAbout(socket.setting, "no host to talk to: " + why);
    return link;
}

int RequestFailed(const host::OutsideLink &link, const SocketChoice &socket, std::optional<unsigned> board,
                  const std::string &why)
{
    if (link.NoSuchBoard() && board) {
        SayAbout("--board " + std::to_string(*board), why);
        return kSetting;
    }
    SayAbout(socket.setting, why);
    return kFailed;
}

} // namespace ntsim::tool

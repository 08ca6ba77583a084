#include "outside_host.h"

#include "outside_commands.h"

#include <ntsim/host.h>

#include <cstdio>

namespace ntsim::tool {

SocketChoice ChooseSocket(const std::string &socketOption)
{
    host::SocketChoice chosen = host::ChooseSocket(socketOption);
    switch (chosen.source) {
    case host::SocketChoice::Source::Option: return {chosen.path, "--socket " + chosen.path};
    case host::SocketChoice::Source::Environment: return {chosen.path, "NTSIM_HOST=" + chosen.path};
    case host::SocketChoice::Source::Default: break;
    }
    return {chosen.path, "the default socket " + chosen.path};
}

void SayAbout(const std::string &setting, const std::string &text)
{
    fprintf(stderr, "ntsim: %s: %s\n", setting.c_str(), text.c_str());
}

HostLink ConnectToHost(const std::string &socketOption)
{
    HostLink host{ChooseSocket(socketOption), nullptr};
    std::string why;
    host.link = host::OutsideLink::Connect(host.socket.path, why);
    if (!host.link)
        host.Say("no host to talk to: " + why);
    return host;
}

HostLink ConnectToBoard(const std::string &socketOption, std::optional<unsigned> board, int &status)
{
    HostLink host = ConnectToHost(socketOption);
    std::string why;
    if (!host) {
        status = kSetting;
    } else if (board && !host->ReadLines(board, why)) {
        status = host.RequestFailed(board, why);
        host.link.reset();
    }
    return host;
}

int HostLink::RequestFailed(std::optional<unsigned> board, const std::string &why) const
{
    if (link->NoSuchBoard() && board) {
        SayAbout("--board " + std::to_string(*board), why);
        return kSetting;
    }
    Say(why);
    return kFailed;
}

} // namespace ntsim::tool

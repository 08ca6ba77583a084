// Which host a command outside the board talks to, and the connection to it: --socket, else
// NTSIM_HOST, else the default socket. Errors name the setting the socket came from.
#pragma once

#include <ntsim/host_outside.h>

#include <memory>
#include <optional>
#include <string>

namespace ntsim::tool {

struct SocketChoice {
    std::string path;
    std::string setting; // "--socket /x.sock", "NTSIM_HOST=/x.sock", "the default socket /run/..."
};

SocketChoice ChooseSocket(const std::string &socketOption);

// The link, or nothing after one line on standard error naming the setting.
std::unique_ptr<host::OutsideLink> ConnectTo(const SocketChoice &socket);

// Says why a request failed, naming --board when the board it named is not there (a setting's
// fault, kSetting) and the socket otherwise (the host's, kFailed); returns the status.
int RequestFailed(const host::OutsideLink &link, const SocketChoice &socket, std::optional<unsigned> board,
                  const std::string &why);

// "ntsim: <setting>: <text>" on standard error.
void SayAbout(const std::string &setting, const std::string &text);

} // namespace ntsim::tool

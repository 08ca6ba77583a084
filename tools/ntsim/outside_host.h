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

// "ntsim: <setting>: <text>" on standard error.
void SayAbout(const std::string &setting, const std::string &text);

// A command's link to its host, with the setting that named the host's socket.
struct HostLink {
    SocketChoice socket;
    std::unique_ptr<host::OutsideLink> link;

    explicit operator bool() const { return link != nullptr; }
    host::OutsideLink *operator->() const { return link.get(); }

    // Says why a request failed, naming --board when the board it named is not there (a
    // setting's fault, kSetting) and the socket otherwise (the host's, kFailed); returns the
    // status.
    int RequestFailed(std::optional<unsigned> board, const std::string &why) const;

    // "ntsim: <socket's setting>: <text>" on standard error.
    void Say(const std::string &text) const { SayAbout(socket.setting, text); }
};

// The link to the host that --socket, NTSIM_HOST or the default socket names; none after one
// line on standard error naming the setting.
HostLink ConnectToHost(const std::string &socketOption);
// The same, and the board that --board names there (when it names one); none, with `status` the
// exit status to end with, after one line on standard error.
HostLink ConnectToBoard(const std::string &socketOption, std::optional<unsigned> board, int &status);

} // namespace ntsim::tool

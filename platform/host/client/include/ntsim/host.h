// A host as its peers find it: the socket's place, its folder, the pid file beside it, and the
// stop that `ntsim down` asks for. The serving side is ntsim/host_server.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ntsim::host {

// This user's folder for sockets and the like: $XDG_RUNTIME_DIR when it is an absolute path,
// else empty (the caller falls back on a folder of its own under /tmp).
std::string RuntimeFolder();

// $XDG_RUNTIME_DIR/ntsim/default.sock, else /tmp/ntsim-<uid>/default.sock.
std::string DefaultSocketPath();

// The socket that a command talks to, and what named it, for its errors.
struct SocketChoice {
    enum class Source { Option, Environment, Default };
    std::string path;
    Source source;
};

// `option` when one is given, else the host that the environment names (NTSIM_HOST, as every
// program of the platform reads it), else the default socket.
SocketChoice ChooseSocket(const std::string &option);

// Makes the default socket's folder (mode 0700) if it is missing and checks that it belongs to
// this user and that nobody else may enter it. False with `error` set otherwise.
bool PrepareDefaultFolder(const std::string &socketPath, std::string &error);

// The same checks, without making the folder: a client's, before it trusts the socket. A folder
// that is not there passes (nothing can listen in it).
bool CheckDefaultFolder(const std::string &socketPath, std::string &error);

// Where a detached host keeps its process id: beside the socket, "default.sock" -> "default.pid".
std::string PidFilePath(const std::string &socketPath);

struct StopOutcome {
    bool greeted = false;    // a host answered on the socket
    bool reached = false;    // the host stopped and sent its report
    std::string error;       // why not
    uint32_t exitStatus = 0; // the host's, as `ntsim boot` exits
    std::string report;      // its lines, each ending in '\n'
};

// Asks the host on `socketPath` to stop in the platform's order and waits for its report, for
// `limit` at most. A host that is already stopping answers at once, without a report.
StopOutcome StopHost(const std::string &socketPath, std::chrono::seconds limit);

} // namespace ntsim::host

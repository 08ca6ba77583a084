// The host: this process's kernel served to other processes over a Unix-domain socket.
// `ntsim up` and `ntsim run` are built on it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ntsim::host {

class Server {
public:
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    enum class BindResult { Bound, Live, Failed };
    // Listens on `socketPath` with mode 0600. A socket that nobody answers on any more (a host
    // that died) is replaced; a live host's is left alone (Live).
    BindResult Bind(const std::string &socketPath, std::string &error);

    // Serves clients on threads of its own until a stop is asked for, then returns.
    void Serve();

    // Asks Serve to return. Safe in a signal handler.
    void RequestStop();

    // Ends every session as a client's end would: new requests are refused, requests in progress
    // finish, each client's files are closed (their drivers see each close). The socket goes.
    void EndSessions();

    // Tells each peer that asked for the stop how it went, and closes their connections.
    void ReportStopped(uint32_t exitStatus, const std::string &report);

    // Sessions that have not yet ended, or whose ending has not yet let go of what it held (its
    // socket, its request areas), for tests and the stop's report. A session that asked for the
    // stop and waits for its report is not counted.
    size_t Sessions() const;

    // Serves a connected socket as if a client had just connected, with that client's user id
    // (the fuzz program's way in). Takes the descriptor.
    void Adopt(int socket, uid_t uid, pid_t pid);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace ntsim::host

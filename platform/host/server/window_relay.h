// The host's part in driving programs' windows from outside: programs with windows attach a
// connection each, and the host forwards clients' requests to the program they name and the
// program's answers back. Every peer is of the host's own user (others are refused at the
// door), so a request reaches only that user's programs.
#pragma once

#include "wire.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ntsim::host {

class WindowRelay {
public:
    // Serves one message of this relay's types from the peer `peer` (its client id), whose
    // connection is `socket` and whose process is `pid`. False, with `malformed` set, when the
    // peer broke the protocol; false with it empty when the peer could not be answered.
    bool Handle(uint64_t peer, int socket, pid_t pid, const wire::Message &message, std::string &malformed);

    // The peer's connection ends: a program's requests in flight fail for their clients, and a
    // client's answers still to come are dropped. Before its socket closes.
    void Gone(uint64_t peer);

private:
    struct Program {
        int socket;
        pid_t pid;
        std::string name;
    };
    struct Pending {
        uint64_t client;
        int clientSocket;
        uint32_t clientTag;
        uint64_t program;
    };
    bool Fail(int socket, uint32_t tag, int32_t status, const std::string &text);
    std::string Named(const Program &program) const;

    std::mutex lock_; // the tables, and every send of the relay's (so that sends never interleave)
    std::map<uint64_t, Program> programs_;
    std::map<uint32_t, Pending> pending_; // by the tag of the request forwarded to the program
    uint32_t nextTag_ = 1;
};

} // namespace ntsim::host

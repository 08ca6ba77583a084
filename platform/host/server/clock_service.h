// The host's side of the machine's clock: what `ntsim clock` asks of it, and each program that
// follows it, whose connection then carries the rounds of the advances alone.
#pragma once

#include "wire.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace ntsim::host {

class ClockService {
public:
    // `peer`: the process at the other end, by which an advance names a program that is late.
    ClockService(int socket, pid_t peer);
    // A follower leaves the clock: no advance waits for it from here on.
    ~ClockService();
    ClockService(const ClockService &) = delete;
    ClockService &operator=(const ClockService &) = delete;

    // False ends the connection: with `why` set, as malformed.
    bool Handle(const wire::Message &message, std::string &why);

    // A program that follows the clock, as the advances see it.
    class Follower;

private:
    int socket_;
    pid_t peer_;
    std::unique_ptr<Follower> follower_;
};

} // namespace ntsim::host

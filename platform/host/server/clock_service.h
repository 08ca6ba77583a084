// The host's side of the machine's clock: what `ntsim clock` asks of it, and each program that
// follows it, whose connection then carries the rounds of the advances alone.
#pragma once

#include "wire.h"

#include <memory>
#include <string>

namespace ntsim::host {

class ClockService {
public:
    explicit ClockService(int socket);
    // A follower leaves the clock: no advance waits for it from here on.
    ~ClockService();
    ClockService(const ClockService &) = delete;
    ClockService &operator=(const ClockService &) = delete;

    // False ends the connection: with `why` set, as malformed.
    bool Handle(const wire::Message &message, std::string &why);

private:
    class Follower;
    int socket_;
    std::unique_ptr<Follower> follower_;
};

} // namespace ntsim::host

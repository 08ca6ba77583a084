// The machine's clock through a host: a program that follows the host's clock, and what
// `ntsim clock` asks of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ntsim::host {

// Joins the clock of the host that NTSIM_HOST names: on a virtual clock this process's clock is
// the host's from here on, moved by the host's advances (a thread of its own answers them); on
// real time it counts from the host's 0. Nothing when there is no host to join. The clock calls
// it once, at its first use.
void FollowHostClock();

struct ClockReading {
    uint64_t nanoseconds = 0;
    bool isVirtual = false;
    std::optional<uint64_t> nextDue; // on a virtual clock, when something falls due next
};

class ClockLink {
public:
    // Nothing, with `why` set, when there is no host on `socketPath` or it refuses.
    static std::unique_ptr<ClockLink> Connect(const std::string &socketPath, std::string &why);
    ~ClockLink();
    ClockLink(const ClockLink &) = delete;
    ClockLink &operator=(const ClockLink &) = delete;

    std::optional<ClockReading> Read(std::string &why);
    // Returns once everything due in the span has run and every program is idle again. At each
    // due time the host waits for the programs at most `patience` of real time (nothing: the
    // host's default); one that is not idle by then ends the advance there, and NotIdle says so.
    std::optional<ClockReading> Advance(uint64_t nanoseconds, std::optional<uint64_t> patience, std::string &why);
    // From due time to due time until `until` (nothing: until nothing is due), with `patience`
    // as Advance's. Closing the link ends it.
    std::optional<ClockReading> Run(std::optional<uint64_t> until, std::optional<uint64_t> patience,
                                    std::string &why);
    // Whether the last advance or run failed because a program was not idle in time (`why`
    // names them, and the time at which the clock stands).
    bool NotIdle() const { return notIdle_; }

    int Socket() const { return socket_; }

private:
    explicit ClockLink(int socket) : socket_(socket) {}
    std::optional<ClockReading> Ask(const std::vector<std::byte> &request, std::string &why);
    int socket_;
    uint32_t nextTag_ = 1;
    bool notIdle_ = false;
};

} // namespace ntsim::host

// The host's messages about the machine's clock: reading it, moving a virtual one on, and the
// rounds in which each program that follows it settles at a time. docs/host-protocol.md describes
// the same bytes.
#pragma once

#include <cstdint>

namespace ntsim::host::wire {

inline constexpr uint64_t kNothingDue = UINT64_MAX;
inline constexpr uint64_t kNoLimit = UINT64_MAX;

enum class ClockKind : uint32_t {
    Real = 0,
    Virtual = 1,
};

// ClockTime: the answer to ReadClock, AdvanceClock and RunClock.
struct ClockTimeBody {
    uint64_t nanoseconds; // the machine's time
    uint32_t kind;        // ClockKind
    uint32_t reserved;
    uint64_t nextDue;     // when something falls due next, kNothingDue for nothing (always on real time)
};

// How long, in real time, the host waits at each due time for the programs to be idle again:
// kHostPatience is the host's own choice (kDefaultPatience). A program that is not idle in time
// ends the advance at that due time with Failed, STATUS_IO_TIMEOUT and a text that names it.
inline constexpr uint64_t kHostPatience = 0;
inline constexpr uint64_t kDefaultPatience = 30'000'000'000;

struct AdvanceClockBody {
    uint64_t nanoseconds; // the span
    uint64_t patience;    // real nanoseconds, kHostPatience
};

struct RunClockBody {
    uint64_t until;    // the time at which to stop, kNoLimit: when nothing is due
    uint64_t patience; // as AdvanceClock's
};

// ClockFollowed: the answer to FollowClock.
struct ClockFollowedBody {
    uint32_t kind; // ClockKind
    uint32_t reserved;
    uint64_t nanoseconds; // the machine's time
    uint64_t realOrigin;  // on the real clock, its 0 in nanoseconds of CLOCK_MONOTONIC
};

struct ClockMovedBody {
    uint64_t nanoseconds;
    uint32_t round;
    uint32_t reserved;
};

struct ClockSettledBody {
    uint32_t round;
    uint32_t reserved;
    uint64_t nextDue; // kNothingDue for nothing
};

} // namespace ntsim::host::wire

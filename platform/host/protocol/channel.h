// The shared request area of one client thread: making it (the client), taking it in (the host),
// and the two sides' waits on each other's word: a short spin, then a futex.
#pragma once

#include "wire.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace ntsim::host {

// A mapping of a channel's memory file; unmapped and closed when it goes.
class ChannelMapping {
public:
    ChannelMapping() = default;
    ~ChannelMapping();
    ChannelMapping(ChannelMapping &&other) noexcept;
    ChannelMapping &operator=(ChannelMapping &&other) noexcept;

    // The client's side: a new memory file of kChannelSize bytes, sealed so that neither side
    // can shrink or grow it (a shrunk file would fault the other side's accesses).
    static ChannelMapping Create(std::string &error);
    // The host's side: takes in a descriptor that a client passed, after checking that it is a
    // sealed memory file of exactly kChannelSize bytes. The descriptor is closed in any case.
    static ChannelMapping Adopt(int fd, std::string &error);

    bool Valid() const { return area_ != nullptr; }
    // Of a mapping that Adopt could not make: the descriptor was a proper area, and the memory to
    // map it was what ran short.
    bool ShortOfMemory() const { return shortOfMemory_; }
    wire::ChannelArea &Area() const { return *area_; }
    int Fd() const { return fd_; }
    void CloseFd();

private:
    wire::ChannelArea *area_ = nullptr;
    int fd_ = -1;
    bool shortOfMemory_ = false;
};

// Wakes whoever sleeps on `word`'s sequence, if it said that it sleeps; gives whether it did
// (then its answer comes only once it is awake). `word` has just been raised.
bool Signal(wire::ChannelWord &word);

// What a spin learnt of its processor from its yields: whether they gave it to other threads (the
// machine is crowded), or came straight back. A spin that did not yield learns nothing.
enum class Crowding { Unknown, Crowded, Free };

// How long a waiter spins before it sleeps, learnt from its waits: twice the longest wait of late
// that a spin could have caught (`most` at the most), halved after each wait longer than that,
// down to `least`. A peer that asks in a loop finds its side awake; one that asks now and then
// costs a wake-up and a short spin, not `most` of a processor's time after every request.
// On a crowded machine a wake-up waits for a processor and costs far more than a spin that
// yields to whoever needs it: there a waiter yields from its first miss, and spins at least
// kCrowdedSpin before it sleeps, so that both sides stay awake while requests come.
class SpinPolicy {
public:
    static constexpr std::chrono::nanoseconds kCrowdedSpin = std::chrono::microseconds(5);

    SpinPolicy(std::chrono::nanoseconds least, std::chrono::nanoseconds most)
        : least_(least), most_(most), spin_(most)
    {
    }
    std::chrono::nanoseconds Spin() const { return crowded_ ? std::max(spin_, kCrowdedSpin) : spin_; }
    bool Crowded() const { return crowded_; }
    // A wait that ended after `took` (less what its yields gave to others).
    void Waited(std::chrono::nanoseconds took, Crowding seen)
    {
        if (seen != Crowding::Unknown)
            crowded_ = seen == Crowding::Crowded;
        if (took <= most_)
            spin_ = std::clamp(std::max(spin_, 2 * took), least_, most_);
        else
            spin_ = std::max(least_, spin_ / 2);
    }

private:
    std::chrono::nanoseconds least_, most_, spin_;
    bool crowded_ = false;
};

// Waits until `word`'s sequence differs from `seen` (returns true), or until `stop()` says so
// (returns false). Spins for `spin` first; then sleeps, waking every `poll` to ask `stop()`
// (no periodic wake when `poll` is zero: only a change or Interrupt ends the sleep).
template <typename Stop>
bool WaitForChange(wire::ChannelWord &word, uint32_t seen, std::chrono::nanoseconds spin,
                   std::chrono::milliseconds poll, Stop stop);

namespace detail {
// How a spin ended: whether the sequence moved, how long the wait took (less what its yields gave
// to others), when the spin began and what its yields found. A change that the first looks caught
// reads no clock: its wait counts as none, `start` unset.
struct Spun {
    bool changed;
    std::chrono::nanoseconds took;
    std::chrono::steady_clock::time_point start;
    Crowding crowding;
};
// `yieldAtOnce`: yield from the first miss on, not only past the first microseconds.
Spun SpinUntilChange(const wire::ChannelWord &word, uint32_t seen, std::chrono::nanoseconds spin,
                     bool yieldAtOnce = false);
// Sleeps until the sequence moves (true) or `stop()` says so (false).
template <typename Stop>
bool SleepUntilChange(wire::ChannelWord &word, uint32_t seen, std::chrono::milliseconds poll, Stop stop);
} // namespace detail

// The same, spinning as `policy` says, which learns from how long the wait took.
template <typename Stop>
bool WaitForChange(wire::ChannelWord &word, uint32_t seen, SpinPolicy &policy, std::chrono::milliseconds poll,
                   Stop stop)
{
    const detail::Spun spun = detail::SpinUntilChange(word, seen, policy.Spin(), policy.Crowded());
    if (spun.changed) {
        policy.Waited(spun.took, spun.crowding);
        return true;
    }
    const bool changed = detail::SleepUntilChange(word, seen, poll, stop);
    policy.Waited(std::chrono::steady_clock::now() - spun.start, spun.crowding);
    return changed;
}

// Ends a WaitForChange on `word` that sleeps with no periodic wake: its stop() must be true by
// now. The sequence moves, so the waiter sees it whichever moment it reached.
void Interrupt(wire::ChannelWord &word);

namespace detail {
// One futex sleep while the sequence is `seen`; poll zero sleeps without a time limit.
void Sleep(wire::ChannelWord &word, uint32_t seen, std::chrono::milliseconds poll);

template <typename Stop>
bool SleepUntilChange(wire::ChannelWord &word, uint32_t seen, std::chrono::milliseconds poll, Stop stop)
{
    for (;;) {
        if (word.sequence.load(std::memory_order_acquire) != seen)
            return true;
        if (stop())
            return false;
        Sleep(word, seen, poll);
    }
}
} // namespace detail

template <typename Stop>
bool WaitForChange(wire::ChannelWord &word, uint32_t seen, std::chrono::nanoseconds spin,
                   std::chrono::milliseconds poll, Stop stop)
{
    return detail::SpinUntilChange(word, seen, spin).changed || detail::SleepUntilChange(word, seen, poll, stop);
}

} // namespace ntsim::host

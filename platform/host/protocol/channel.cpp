#include "channel.h"

#include <ntsim/cpu_relax.h>

#include <fcntl.h>
#include <sched.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace ntsim::host {
namespace {

constexpr unsigned kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// A yield that takes longer than this gave the processor to another thread meanwhile (one that
// finds nobody else to run comes back within about a microsecond).
constexpr auto kLoneYield = std::chrono::microseconds(3);
// The longest that a spin waits, however much of it went to others: then it sleeps.
constexpr auto kLongestYieldingWait = std::chrono::milliseconds(1);

std::string Errno(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

wire::ChannelArea *Map(int fd, std::string &error)
{
    void *address = mmap(nullptr, wire::kChannelSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        error = Errno("mmap");
        return nullptr;
    }
    return static_cast<wire::ChannelArea *>(address);
}

// The futex words live in memory that two processes map: the shared form of the calls.
long Futex(std::atomic<uint32_t> &word, int operation, uint32_t value, const timespec *timeout)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), operation, value, timeout, nullptr, 0);
}

} // namespace

ChannelMapping::~ChannelMapping()
{
    if (area_ != nullptr)
        munmap(area_, wire::kChannelSize);
    CloseFd();
}

ChannelMapping::ChannelMapping(ChannelMapping &&other) noexcept
    : area_(other.area_), fd_(other.fd_), shortOfMemory_(other.shortOfMemory_)
{
    other.area_ = nullptr;
    other.fd_ = -1;
}

ChannelMapping &ChannelMapping::operator=(ChannelMapping &&other) noexcept
{
    if (this != &other) {
        this->~ChannelMapping();
        area_ = other.area_;
        fd_ = other.fd_;
        shortOfMemory_ = other.shortOfMemory_;
        other.area_ = nullptr;
        other.fd_ = -1;
    }
    return *this;
}

void ChannelMapping::CloseFd()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

ChannelMapping ChannelMapping::Create(std::string &error)
{
    ChannelMapping mapping;
    int fd = memfd_create("ntsim-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = Errno("memfd_create");
        return mapping;
    }
    mapping.fd_ = fd;
    if (ftruncate(fd, wire::kChannelSize) != 0) {
        error = Errno("ftruncate");
        return ChannelMapping();
    }
    if (fcntl(fd, F_ADD_SEALS, kRequiredSeals) != 0) {
        error = Errno("F_ADD_SEALS");
        return ChannelMapping();
    }
    mapping.area_ = Map(fd, error);
    if (mapping.area_ == nullptr)
        return ChannelMapping();
    return mapping;
}

ChannelMapping ChannelMapping::Adopt(int fd, std::string &error)
{
    ChannelMapping mapping;
    mapping.fd_ = fd;
    struct stat status{};
    if (fstat(fd, &status) != 0) {
        error = Errno("fstat");
        return mapping;
    }
    if (!S_ISREG(status.st_mode) || status.st_size != wire::kChannelSize) {
        error = "the channel is not a file of " + std::to_string(wire::kChannelSize) + " bytes";
        return mapping;
    }
    int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (static_cast<unsigned>(seals) & kRequiredSeals) != kRequiredSeals) {
        error = "the channel's file is not sealed against shrinking and growing";
        return mapping;
    }
    mapping.area_ = Map(fd, error);
    mapping.shortOfMemory_ = mapping.area_ == nullptr && errno == ENOMEM;
    mapping.CloseFd();
    return mapping;
}

bool Signal(wire::ChannelWord &word)
{
    // The raise before this read (a sequentially consistent store) and the sleeper's "sleeping"
    // before its own read of the sequence are in one total order: one of the two sees the other.
    if (word.sleeping.load(std::memory_order_seq_cst) == 0)
        return false;
    Futex(word.sequence, FUTEX_WAKE, INT_MAX, nullptr);
    return true;
}

void Interrupt(wire::ChannelWord &word)
{
    word.sequence.fetch_add(1, std::memory_order_seq_cst);
    Futex(word.sequence, FUTEX_WAKE, INT_MAX, nullptr);
}

namespace detail {

Spun SpinUntilChange(const wire::ChannelWord &word, uint32_t seen, std::chrono::nanoseconds spin, bool yieldAtOnce)
{
    using Clock = std::chrono::steady_clock;
    auto moved = [&] { return word.sequence.load(std::memory_order_acquire) != seen; };
    // A peer that is awake answers within these first looks: no clock is read for it.
    constexpr int kLooks = 64;
    for (int i = 0; i < kLooks && spin.count() > 0; ++i) {
        if (moved())
            return {true, {}, {}, Crowding::Unknown};
        CpuRelax();
    }
    const auto start = Clock::now();
    if (moved())
        return {true, {}, start, Crowding::Unknown};
    auto deadline = start + spin;
    // Past the first microseconds (at once on a crowded machine) a spin yields its processor
    // between looks: with more waiters than processors, the peer whose answer it waits for may be
    // the one waiting to run. The time that others then run on the processor (a yield that does
    // not come straight back) costs the waiter nothing and is not counted against its spin, up to
    // a bound: a waiter whose peer is awake keeps its turn by yielding instead of falling asleep,
    // which would cost both sides a wake-up for every request from then on.
    const auto yieldFrom = yieldAtOnce ? start : start + std::chrono::microseconds(2);
    const auto latest = start + kLongestYieldingWait;
    std::chrono::nanoseconds given{};
    Crowding crowding = Crowding::Unknown;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline || now >= latest)
            return {false, {}, start, crowding};
        if (now >= yieldFrom) {
            sched_yield();
            const auto away = Clock::now() - now;
            if (away > kLoneYield) {
                crowding = Crowding::Crowded;
                given += away;
                deadline += away;
            } else if (crowding == Crowding::Unknown) {
                crowding = Crowding::Free;
            }
        }
        for (int i = 0; i < kLooks; ++i) {
            if (moved())
                return {true, Clock::now() - start - given, start, crowding};
            CpuRelax();
        }
    }
}

void Sleep(wire::ChannelWord &word, uint32_t seen, std::chrono::milliseconds poll)
{
    word.sleeping.store(1, std::memory_order_seq_cst);
    if (word.sequence.load(std::memory_order_seq_cst) == seen) {
        timespec timeout{static_cast<time_t>(poll.count() / 1000), static_cast<long>(poll.count() % 1000) * 1000000};
        Futex(word.sequence, FUTEX_WAIT, seen, poll.count() > 0 ? &timeout : nullptr);
    }
    word.sleeping.store(0, std::memory_order_relaxed);
}

} // namespace detail

} // namespace ntsim::host

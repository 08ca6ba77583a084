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

Spun SpinUntilChange(const wire::ChannelWord &word, uint32_t seen, std::chrono::nanoseconds spin)
{
    using Clock = std::chrono::steady_clock;
    auto moved = [&] { return word.sequence.load(std::memory_order_acquire) != seen; };
    // A peer that is awake answers within these first looks: no clock is read for it.
    constexpr int kLooks = 64;
    for (int i = 0; i < kLooks && spin.count() > 0; ++i) {
        if (moved())
            return {true, {}, {}};
        CpuRelax();
    }
    const auto start = Clock::now();
    if (moved())
        return {true, {}, start};
    const auto deadline = start + spin;
    // Past the first microseconds a spin yields its processor between looks: with more waiters
    // than processors, the peer whose answer it waits for may be the one waiting to run.
    const auto yieldFrom = start + std::chrono::microseconds(2);
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return {false, {}, start};
        if (now >= yieldFrom)
            sched_yield();
        for (int i = 0; i < kLooks; ++i) {
            if (moved())
                return {true, Clock::now() - start, start};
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

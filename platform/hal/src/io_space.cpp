// I/O space mappings. The address that MmMapIoSpace hands out is reserved address space that
// nothing may touch (an access through it faults at once), so that only the register
// accessors reach the board behind it, by looking the address up here.
#include "io_space.h"

#include "bus_machine.h"

#include "ntsim/faults.h"
#include "ntsim/hal.h"
#include <nthal.h>

#include <ntsim/process.h>
#include <ntsim/thread_shard.h>

#include <array>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace ntsim::hal {
namespace {

struct Mapping {
    uintptr_t reservation; // start of the reserved pages
    size_t reservedLength;
    uint64_t physical;
    size_t length;
};

// Every register access looks its address up, from any number of threads at once, while the
// mappings change only as drivers map and unmap. So a lookup takes the read lock of its
// thread's shard alone, whose line no other thread writes (one read-write lock would have every
// access write the same line), and a change takes the locks of all shards, in order.
class ShardedLock {
public:
    std::shared_mutex &Mine() { return shards_[ThreadShard(kShards)].mutex; }

    void lock()
    {
        for (Shard &shard : shards_)
            shard.mutex.lock();
    }

    void unlock()
    {
        for (auto shard = shards_.rbegin(); shard != shards_.rend(); ++shard)
            shard->mutex.unlock();
    }

    // A read-write lock knows its writer by thread id, which the child of a fork does not
    // share: the child starts new ones, which nobody holds.
    void RenewAfterFork()
    {
        for (Shard &shard : shards_)
            new (&shard.mutex) std::shared_mutex;
    }

private:
    static constexpr unsigned kShards = 16;
    struct alignas(64) Shard {
        std::shared_mutex mutex;
    };
    std::array<Shard, kShards> shards_;
};

struct Mappings {
    ShardedLock lock;
    std::map<uintptr_t, Mapping> byAddress; // keyed by the address handed out
};

Mappings &AllMappings();

// Around fork the mappings are held, so that the child finds them whole and free, whatever the
// other threads were doing.
constexpr process::Hooks kHooks{
    .prepareFork = [] { AllMappings().lock.lock(); },
    .parentAfterFork = [] { AllMappings().lock.unlock(); },
    .childAfterFork = [] { AllMappings().lock.RenewAfterFork(); },
};

// The process's (ntsim/process.h), kept to its end like the machine behind it.
Mappings &AllMappings()
{
    static Mappings &mappings = process::Enter<Mappings>(process::Room::Hal, kHooks);
    return mappings;
}

size_t PageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// The mapping that holds `address`, if any.
const Mapping *Find(const std::map<uintptr_t, Mapping> &byAddress, uintptr_t address,
                    uintptr_t &start)
{
    auto it = byAddress.upper_bound(address);
    if (it == byAddress.begin())
        return nullptr;
    --it;
    if (address - it->first >= it->second.length)
        return nullptr;
    start = it->first;
    return &it->second;
}

} // namespace

std::optional<uint64_t> PhysicalAddressOf(const void *mapped)
{
    Mappings &mappings = AllMappings();
    std::shared_lock lock(mappings.lock.Mine());
    const uintptr_t address = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t start = 0;
    const Mapping *mapping = Find(mappings.byAddress, address, start);
    if (!mapping)
        return std::nullopt;
    return mapping->physical + (address - start);
}

std::vector<IoSpaceMapping> LiveMappings()
{
    Mappings &mappings = AllMappings();
    std::shared_lock lock(mappings.lock.Mine());
    std::vector<IoSpaceMapping> live;
    for (const auto &[address, mapping] : mappings.byAddress)
        live.push_back(IoSpaceMapping{reinterpret_cast<const void *>(address), mapping.physical,
                                      mapping.length});
    return live;
}

void EndAllMappings()
{
    for (const IoSpaceMapping &mapping : LiveMappings())
        MmUnmapIoSpace(const_cast<void *>(mapping.address), mapping.length);
}

} // namespace ntsim::hal

using ntsim::hal::AllMappings;

// Only x86-64 lets a mapping ask for an address below 2 GiB; elsewhere it lies where the system
// puts it.
#ifdef MAP_32BIT
constexpr int kLowAddress = MAP_32BIT;
#else
constexpr int kLowAddress = 0;
#endif

// The address keeps the physical address's offset within its page, as on the real platform.
// Reserved below 4 GiB where the system allows it, so that the address fits 32 bits like the
// addresses a 32-bit driver is used to.
PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes,
                         MEMORY_CACHING_TYPE CacheType)
{
    (void)CacheType; // the simulated bus has no caches
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::MmMapIoSpace))
        return nullptr;
    if (NumberOfBytes == 0 || PhysicalAddress.QuadPart < 0)
        return nullptr;
    const uint64_t physical = static_cast<uint64_t>(PhysicalAddress.QuadPart);
    const size_t offset = static_cast<size_t>(physical % ntsim::hal::PageSize());
    if (NumberOfBytes > SIZE_MAX - offset - ntsim::hal::PageSize())
        return nullptr;
    const size_t pages = (offset + NumberOfBytes + ntsim::hal::PageSize() - 1) / ntsim::hal::PageSize();
    const size_t reservedLength = pages * ntsim::hal::PageSize();

    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    void *reservation = MAP_FAILED;
    if constexpr (kLowAddress != 0)
        reservation = ::mmap(nullptr, reservedLength, PROT_NONE, kFlags | kLowAddress, -1, 0);
    if (reservation == MAP_FAILED)
        reservation = ::mmap(nullptr, reservedLength, PROT_NONE, kFlags, -1, 0);
    if (reservation == MAP_FAILED)
        return nullptr;

    const uintptr_t address = reinterpret_cast<uintptr_t>(reservation) + offset;
    auto &mappings = AllMappings();
    std::unique_lock lock(mappings.lock);
    mappings.byAddress[address] = ntsim::hal::Mapping{reinterpret_cast<uintptr_t>(reservation),
                                                      reservedLength, physical, NumberOfBytes};
    return reinterpret_cast<PVOID>(address);
}

// Ends the mapping that starts at BaseAddress; an address that MmMapIoSpace did not return
// is left alone.
VOID NTAPI MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes)
{
    (void)NumberOfBytes; // the mapping knows its own length
    auto &mappings = AllMappings();
    std::unique_lock lock(mappings.lock);
    const auto it = mappings.byAddress.find(reinterpret_cast<uintptr_t>(BaseAddress));
    if (it == mappings.byAddress.end())
        return;
    ::munmap(reinterpret_cast<void *>(it->second.reservation), it->second.reservedLength);
    mappings.byAddress.erase(it);
}

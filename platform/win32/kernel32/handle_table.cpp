#include "handle_table.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include <pthread.h>

namespace kernel32 {
namespace {

// Handle values keep their two low bits clear; the first is 4, never 0 and never all ones.
constexpr uintptr_t kHandleStep = 4;
// A process of the real system runs out of handles near 2^24.
constexpr size_t kMaxHandles = size_t{1} << 24;

// Every call looks its handle up, and many threads call at once: a lookup takes no lock. The
// slots lie in chunks that, once made, stay where they are; a slot holds its kernel handle plus
// one, and 0 while it is free. Opens and closes take the lock among themselves.
constexpr size_t kChunkBits = 12;
constexpr size_t kChunkSlots = size_t{1} << kChunkBits;
constexpr size_t kChunks = kMaxHandles / kChunkSlots;

using Chunk = std::atomic<uint64_t>[kChunkSlots];

struct Table {
    std::atomic<std::atomic<uint64_t> *> chunks[kChunks] = {};
    std::mutex lock;
    size_t used = 0;            // slots below this have been handed out at least once
    std::set<size_t> freeSlots; // closed slots below `used`
};

// Made at the first insert: a lookup before it finds nothing, at the cost of one load.
constinit std::atomic<Table *> g_table{nullptr};

Table &ProcessTable()
{
    // Never destroyed, so that exit handlers of other libraries can still close their handles.
    static Table *table = [] {
        auto *made = new Table;
        // A child of fork has only the forking thread: it must not find the lock taken.
        pthread_atfork([] { ProcessTable().lock.lock(); }, [] { ProcessTable().lock.unlock(); },
                       [] { ProcessTable().lock.unlock(); });
        g_table.store(made, std::memory_order_release);
        return made;
    }();
    return *table;
}

std::optional<size_t> SlotOf(HANDLE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value % kHandleStep != 0 || value / kHandleStep > kMaxHandles)
        return std::nullopt;
    return value / kHandleStep - 1;
}

std::atomic<uint64_t> *SlotIn(const Table &table, size_t slot)
{
    std::atomic<uint64_t> *chunk = table.chunks[slot >> kChunkBits].load(std::memory_order_acquire);
    return chunk != nullptr ? &chunk[slot & (kChunkSlots - 1)] : nullptr;
}

} // namespace

std::optional<HANDLE> InsertHandle(uint64_t fileHandle)
{
    if (fileHandle == UINT64_MAX)
        return std::nullopt; // has no stored form
    Table &table = ProcessTable();
    std::lock_guard guard(table.lock);
    size_t slot;
    if (!table.freeSlots.empty()) {
        slot = *table.freeSlots.begin();
        table.freeSlots.erase(table.freeSlots.begin());
    } else {
        if (table.used >= kMaxHandles)
            return std::nullopt;
        slot = table.used;
        std::atomic<std::atomic<uint64_t> *> &chunk = table.chunks[slot >> kChunkBits];
        if (chunk.load(std::memory_order_relaxed) == nullptr) {
            std::atomic<uint64_t> *made = new (std::nothrow) Chunk{};
            if (made == nullptr)
                return std::nullopt;
            chunk.store(made, std::memory_order_release);
        }
        ++table.used;
    }
    SlotIn(table, slot)->store(fileHandle + 1, std::memory_order_release);
    return reinterpret_cast<HANDLE>((slot + 1) * kHandleStep);
}

std::optional<uint64_t> FindHandle(HANDLE handle)
{
    std::optional<size_t> slot = SlotOf(handle);
    const Table *table = g_table.load(std::memory_order_acquire);
    if (!slot || table == nullptr)
        return std::nullopt;
    std::atomic<uint64_t> *entry = SlotIn(*table, *slot);
    const uint64_t stored = entry != nullptr ? entry->load(std::memory_order_acquire) : 0;
    if (stored == 0)
        return std::nullopt;
    return stored - 1;
}

std::optional<uint64_t> RemoveHandle(HANDLE handle)
{
    std::optional<size_t> slot = SlotOf(handle);
    if (!slot)
        return std::nullopt;
    Table &table = ProcessTable();
    std::lock_guard guard(table.lock);
    std::atomic<uint64_t> *entry = SlotIn(table, *slot);
    const uint64_t stored = entry != nullptr ? entry->exchange(0, std::memory_order_acq_rel) : 0;
    if (stored == 0)
        return std::nullopt;
    table.freeSlots.insert(*slot);
    return stored - 1;
}

} // namespace kernel32

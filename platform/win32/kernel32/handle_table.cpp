#include "handle_table.h"

#include <ntsim/process.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace ntsim::kernel32 {

constinit std::atomic<std::atomic<uint64_t> *> detail::g_chunks[detail::kChunks] = {};

namespace {

using namespace detail;

using Chunk = std::atomic<uint64_t>[kChunkSlots];

struct Table {
    std::mutex lock;
    size_t used = 0;            // slots below this have been handed out at least once
    std::set<size_t> freeSlots; // closed slots below `used`
};

Table &ProcessTable();

// A child of fork has only the forking thread: it must not find the lock taken.
constexpr ntsim::process::Hooks kHooks{
    .prepareFork = [] { ProcessTable().lock.lock(); },
    .parentAfterFork = [] { ProcessTable().lock.unlock(); },
    .childAfterFork = [] { ProcessTable().lock.unlock(); },
};

// The process's, never destroyed, so that exit handlers of other libraries can still close
// their handles.
Table &ProcessTable()
{
    static Table &table = ntsim::process::Enter<Table>(ntsim::process::Room::HandleTable, kHooks);
    return table;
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
        std::atomic<std::atomic<uint64_t> *> &chunk = g_chunks[slot >> kChunkBits];
        if (chunk.load(std::memory_order_relaxed) == nullptr) {
            std::atomic<uint64_t> *made = new (std::nothrow) Chunk{};
            if (made == nullptr)
                return std::nullopt;
            chunk.store(made, std::memory_order_release);
        }
        ++table.used;
    }
    SlotIn(slot)->store(fileHandle + 1, std::memory_order_release);
    return reinterpret_cast<HANDLE>((slot + 1) * kHandleStep);
}

std::optional<uint64_t> RemoveHandle(HANDLE handle)
{
    std::optional<size_t> slot = SlotOf(handle);
    if (!slot)
        return std::nullopt;
    Table &table = ProcessTable();
    std::lock_guard guard(table.lock);
    std::atomic<uint64_t> *entry = SlotIn(*slot);
    const uint64_t stored = entry != nullptr ? entry->exchange(0, std::memory_order_acq_rel) : 0;
    if (stored == 0)
        return std::nullopt;
    table.freeSlots.insert(*slot);
    return stored - 1;
}

} // namespace ntsim::kernel32

#include "handle_table.h"

#include <mutex>
#include <set>
#include <vector>

namespace kernel32 {
namespace {

// Handle values keep their two low bits clear; the first is 4, never 0 and never all ones.
constexpr uintptr_t kHandleStep = 4;
// A process of the real system runs out of handles near 2^24.
constexpr size_t kMaxHandles = size_t{1} << 24;

struct Table {
    std::mutex lock;
    std::vector<std::optional<uint64_t>> slots; // slot i holds the value 4 * (i + 1)
    std::set<size_t> freeSlots;                 // closed slots below slots.size()
};

Table &ProcessTable()
{
    // Never destroyed, so that exit handlers of other libraries can still close their handles.
    static Table *table = new Table;
    return *table;
}

std::optional<size_t> SlotOf(HANDLE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value % kHandleStep != 0)
        return std::nullopt;
    return value / kHandleStep - 1;
}

} // namespace

std::optional<HANDLE> InsertHandle(uint64_t fileHandle)
{
    Table &table = ProcessTable();
    std::lock_guard guard(table.lock);
    size_t slot;
    if (!table.freeSlots.empty()) {
        slot = *table.freeSlots.begin();
        table.freeSlots.erase(table.freeSlots.begin());
        table.slots[slot] = fileHandle;
    } else {
        if (table.slots.size() >= kMaxHandles)
            return std::nullopt;
        slot = table.slots.size();
        table.slots.emplace_back(fileHandle);
    }
    return reinterpret_cast<HANDLE>((slot + 1) * kHandleStep);
}

std::optional<uint64_t> FindHandle(HANDLE handle)
{
    std::optional<size_t> slot = SlotOf(handle);
    Table &table = ProcessTable();
    std::lock_guard guard(table.lock);
    if (!slot || *slot >= table.slots.size())
        return std::nullopt;
    return table.slots[*slot];
}

std::optional<uint64_t> RemoveHandle(HANDLE handle)
{
    std::optional<size_t> slot = SlotOf(handle);
    Table &table = ProcessTable();
    std::lock_guard guard(table.lock);
    if (!slot || *slot >= table.slots.size() || !table.slots[*slot])
        return std::nullopt;
    std::optional<uint64_t> fileHandle = table.slots[*slot];
    table.slots[*slot].reset();
    table.freeSlots.insert(*slot);
    return fileHandle;
}

} // namespace kernel32

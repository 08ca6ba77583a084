// The process's handle table: the values that Win32 hands out for the kernel's file handles.
// Values are the lowest free among 4, 8, 12, ..., as on the real system, so a closed value is
// handed out again. Safe for any number of threads.
#pragma once

#include <windef.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ntsim::kernel32 {

namespace detail {
// Handle values keep their two low bits clear; the first is 4, never 0 and never all ones.
inline constexpr uintptr_t kHandleStep = 4;
// A process of the real system runs out of handles near 2^24.
inline constexpr size_t kMaxHandles = size_t{1} << 24;

// Every call looks its handle up, and many threads call at once: a lookup takes no lock. The
// slots lie in chunks that, once made, stay where they are; a slot holds its kernel handle plus
// one, and 0 while it is free. Opens and closes take the table's lock among themselves.
inline constexpr size_t kChunkBits = 12;
inline constexpr size_t kChunkSlots = size_t{1} << kChunkBits;
inline constexpr size_t kChunks = kMaxHandles / kChunkSlots;
// Never destroyed, so that exit handlers of other libraries can still close their handles.
extern constinit std::atomic<std::atomic<uint64_t> *> g_chunks[kChunks];

inline std::optional<size_t> SlotOf(HANDLE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value % kHandleStep != 0 || value / kHandleStep > kMaxHandles)
        return std::nullopt;
    return value / kHandleStep - 1;
}

inline std::atomic<uint64_t> *SlotIn(size_t slot)
{
    std::atomic<uint64_t> *chunk = g_chunks[slot >> kChunkBits].load(std::memory_order_acquire);
    return chunk != nullptr ? &chunk[slot & (kChunkSlots - 1)] : nullptr;
}
} // namespace detail

// The new handle for `fileHandle`, or nothing when the table is full.
std::optional<HANDLE> InsertHandle(uint64_t fileHandle);

// The kernel handle behind `handle`, or nothing when it is not open. Every call asks: inline.
inline std::optional<uint64_t> FindHandle(HANDLE handle)
{
    std::optional<size_t> slot = detail::SlotOf(handle);
    if (!slot)
        return std::nullopt;
    std::atomic<uint64_t> *entry = detail::SlotIn(*slot);
    const uint64_t stored = entry != nullptr ? entry->load(std::memory_order_acquire) : 0;
    if (stored == 0)
        return std::nullopt;
    return stored - 1;
}

// Takes `handle` out of the table and gives its kernel handle, or nothing when it is not open.
std::optional<uint64_t> RemoveHandle(HANDLE handle);

} // namespace ntsim::kernel32

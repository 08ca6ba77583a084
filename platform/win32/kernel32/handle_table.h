// The process's handle table: the values that Win32 hands out for the kernel's file handles.
// Values are the lowest free among 4, 8, 12, ..., as on the real system, so a closed value is
// handed out again. Safe for any number of threads.
#pragma once

#include <windef.h>

#include <cstdint>
#include <optional>

namespace kernel32 {

// The new handle for `fileHandle`, or nothing when the table is full.
std::optional<HANDLE> InsertHandle(uint64_t fileHandle);

// The kernel handle behind `handle`, or nothing when it is not open.
std::optional<uint64_t> FindHandle(HANDLE handle);

// Takes `handle` out of the table and gives its kernel handle, or nothing when it is not open.
std::optional<uint64_t> RemoveHandle(HANDLE handle);

} // namespace kernel32

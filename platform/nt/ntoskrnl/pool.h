// The kernel's pool: every block is tracked with its tag and size, so that whatever a driver
// forgets to free shows up when it is gone.
#pragma once

#include <ntddk.h>

#include <ntsim/kernel.h>

#include <vector>

namespace ntsim::kernel::detail {

// A tracked block for the kernel's own use (no fault is injected here). Zero-filled.
void *AllocatePool(POOL_TYPE type, size_t size, ULONG tag);
// Frees a tracked block; a pointer the pool did not hand out stops the system, as on the platform.
void FreePool(void *block);
// Frees every block still outstanding.
void FreeAllPool();

// The tag the kernel's string routines allocate under.
constexpr ULONG kStringTag = 'S' | ('t' << 8) | ('r' << 16) | ('g' << 24);

} // namespace ntsim::kernel::detail

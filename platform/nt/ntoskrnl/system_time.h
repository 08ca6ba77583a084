// The system time now, in the platform's units (100 ns since 1601), for the kernel's own use.
#pragma once

#include <ntddk.h>

namespace ntsim::kernel {

LONGLONG SystemTimeNow();

} // namespace ntsim::kernel

// Failing a Win32 call on purpose, when the process's fault plan says so.
#pragma once

#include <ntsim/faults.h>

namespace kernel32 {

// Counts one call of `operation` (CreateFileA, DeviceIoControl, CloseHandle). When the
// plan makes this call fail, sets the last error as for a kernel out of resources and says so;
// the caller then fails before anything reaches the kernel.
bool InjectFailure(ntsim::Failable operation);

} // namespace kernel32

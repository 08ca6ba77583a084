// The one translation of the kernel's NT statuses into Win32 error codes.
#pragma once

#include <windef.h>

#include <cstdint>

namespace ntsim::kernel32 {

// The Win32 error code of an NT status, as GetLastError reports it after a failed call.
DWORD Win32ErrorFromStatus(int32_t status);

// Sets the calling thread's last error from a failed status; always FALSE, for `return`.
BOOL FailWithStatus(int32_t status);

} // namespace ntsim::kernel32

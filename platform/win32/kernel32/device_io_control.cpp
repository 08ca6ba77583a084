// DeviceIoControl. Every handle of this platform is synchronous: the request has completed
// when the call returns, with or without an overlapped structure.
#include "handle_table.h"
#include "injected_failure.h"
#include "status_to_error.h"

#include <windows.h>

#include <ntdef.h>

#include <ntsim/syscall.h>

extern "C" BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                       DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                       LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped)
{
    // A failed request reports that nothing came back, whatever the count held before.
    if (lpBytesReturned != nullptr)
        *lpBytesReturned = 0;
    if (ntsim::kernel32::InjectFailure(ntsim::Failable::DeviceIoControl))
        return FALSE;
    // Without an overlapped structure the count has nowhere else to go.
    if (lpBytesReturned == nullptr && lpOverlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<uint64_t> fileHandle = ntsim::kernel32::FindHandle(hDevice);
    if (!fileHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    uint32_t returned = 0;
    int32_t status = NtSimDeviceIoControlFile(*fileHandle, dwIoControlCode, lpInBuffer, nInBufferSize,
                                              lpOutBuffer, nOutBufferSize, &returned);
    if (NT_ERROR(status))
        return ntsim::kernel32::FailWithStatus(status);
    // A warning still returns its bytes, and fails the call with its error.
    if (lpBytesReturned != nullptr)
        *lpBytesReturned = returned;
    if (lpOverlapped != nullptr) {
        lpOverlapped->Internal = static_cast<ULONG_PTR>(static_cast<uint32_t>(status));
        lpOverlapped->InternalHigh = returned;
    }
    if (NT_WARNING(status))
        return ntsim::kernel32::FailWithStatus(status);
    return TRUE;
}

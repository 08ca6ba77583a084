// CloseHandle. A value that is not open is refused and nothing else is touched.
#include "handle_table.h"
#include "injected_failure.h"
#include "status_to_error.h"

#include <windows.h>

#include <ntsim/syscall.h>

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (ntsim::kernel32::InjectFailure(ntsim::Failable::CloseHandle))
        return FALSE;
    std::optional<uint64_t> fileHandle = ntsim::kernel32::RemoveHandle(hObject);
    if (!fileHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int32_t status = NtSimClose(*fileHandle);
    if (status < 0)
        return ntsim::kernel32::FailWithStatus(status);
    return TRUE;
}

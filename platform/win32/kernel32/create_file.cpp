// CreateFileA. The platform has devices and no files: "\\.\X" names the kernel's "\DosDevices\X",
// and nothing else can be opened.
#include "handle_table.h"
#include "injected_failure.h"
#include "status_to_error.h"

#include <windows.h>

#include <ntsim/syscall.h>

#include <cstring>
#include <string>

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kDosDevices[] = "\\DosDevices\\";

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                                     LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                                     DWORD dwCreationDisposition, DWORD /*dwFlagsAndAttributes*/,
                                     HANDLE /*hTemplateFile*/)
{
    if (ntsim::kernel32::InjectFailure(ntsim::Failable::CreateFileA))
        return INVALID_HANDLE_VALUE;
    if (lpFileName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Devices exist or they do not: there is nothing to create or truncate.
    if (dwCreationDisposition != OPEN_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER);
    size_t length = std::strlen(lpFileName);
    if (length >= MAX_PATH)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    const size_t prefixLength = sizeof kDevicePrefix - 1;
    if (length < prefixLength || std::memcmp(lpFileName, kDevicePrefix, prefixLength) != 0)
        return Fail(ERROR_FILE_NOT_FOUND);

    std::string ntPath = std::string(kDosDevices) + (lpFileName + prefixLength);
    uint64_t fileHandle = 0;
    int32_t status = NtSimOpenFile(ntPath.c_str(), dwDesiredAccess, &fileHandle);
    if (status < 0) {
        ntsim::kernel32::FailWithStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    std::optional<HANDLE> handle = ntsim::kernel32::InsertHandle(fileHandle);
    if (!handle) {
        NtSimClose(fileHandle);
        return Fail(ERROR_NO_SYSTEM_RESOURCES);
    }
    SetLastError(ERROR_SUCCESS);
    return *handle;
}

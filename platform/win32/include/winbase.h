// Files, devices and handles; time.
#pragma once

#include <windef.h>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define MAXIMUM_ALLOWED 0x02000000L

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Notifications of a library's entry point.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// The state of a request on a handle opened for overlapped use; on any other handle a request
// given one still completes before the call returns, with its status and count kept here too.
struct _OVERLAPPED {
    ULONG_PTR Internal;     // the request's status
    ULONG_PTR InternalHigh; // the bytes it returned
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                            DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                            LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);

BOOL WINAPI CloseHandle(HANDLE hObject);

#define INFINITE 0xFFFFFFFF

// Milliseconds since the machine started, on its clock (wrapping after 49.7 days).
DWORD WINAPI GetTickCount(void);
void WINAPI Sleep(DWORD dwMilliseconds);

DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop

// A device control of each transfer method as a caller makes it, with an output that already
// holds bytes of the caller's: the same calls made in the host's tests and by board_client, so
// that one table of expectations holds for a kernel of the process and for a host's.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

// Opens `path`, sends `code` with the input 01 02 03 04 (none when `withInput` is false) and an
// output of six bytes inside eight of 0xaa, and says what came back: "ok RETURNED BYTES" or
// "error ERROR RETURNED BYTES", BYTES the eight in hex.
inline std::string TransferMethodCall(const char *path, DWORD code, bool withInput)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "open failed " + std::to_string(GetLastError());
    BYTE input[4] = {1, 2, 3, 4};
    BYTE output[8];
    memset(output, 0xaa, sizeof output);
    DWORD returned = 99;
    BOOL done = DeviceIoControl(handle, code, withInput ? input : nullptr, withInput ? sizeof input : 0, output + 1,
                                6, &returned, nullptr);
    std::string line = done ? "ok " : "error " + std::to_string(GetLastError()) + " ";
    line += std::to_string(returned) + " ";
    for (BYTE byte : output) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", byte);
        line += hex;
    }
    CloseHandle(handle);
    return line;
}

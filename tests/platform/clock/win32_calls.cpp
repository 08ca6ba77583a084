// kernel32's time, apart from the kernel's header (the two define the access rights each).
#include "win32_calls.h"

#include <windows.h>

void Win32Sleep(uint32_t ms)
{
    Sleep(ms);
}

uint32_t Win32TickCount()
{
    return GetTickCount();
}

// Windows, messages, dialogs and message boxes.
#pragma once

#include <windef.h>
#include <winresrc.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MB_OK 0x00000000L

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

#ifdef __cplusplus
}
#endif

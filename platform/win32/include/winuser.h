// Windows, messages, dialogs and message boxes.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MB_OK 0x00000000L

#define IDOK 1
#define IDCANCEL 2

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

#ifdef __cplusplus
}
#endif

// The window layer comes in two libraries. libuser32.so, which every program of the platform
// links, holds what a program without windows touches (message boxes answered on the console, the
// box handlers and NTSIM_MSGLOG) and runs no Qt. Windows, dialogs, menus, timers, resources and
// the desktop's boxes are in libuser32_desktop.so, beside it, which links Qt: libuser32.so's
// entry points for them pass each call to the desktop part, loaded with the first such call (or
// with the program, when it links the desktop part itself, as the class library does).
#pragma once

#include <windows.h>

#include <ntsim/msgbox.h>

#include <cstddef>

// Every Win32 call of the desktop part: its result, its name, its parameters and the arguments
// that pass them on.
#define USER32_DESKTOP_CALLS(X)                                                                          \
    X(BOOL, MessageBeep, (UINT type), (type))                                                            \
    X(LRESULT, SendMessageA, (HWND window, UINT message, WPARAM w, LPARAM l), (window, message, w, l))   \
    X(BOOL, PostMessageA, (HWND window, UINT message, WPARAM w, LPARAM l), (window, message, w, l))      \
    X(LRESULT, DefWindowProcA, (HWND window, UINT message, WPARAM w, LPARAM l), (window, message, w, l)) \
    X(LRESULT, CallWindowProcA, (WNDPROC proc, HWND window, UINT message, WPARAM w, LPARAM l),           \
      (proc, window, message, w, l))                                                                     \
    X(LONG_PTR, GetWindowLongPtrA, (HWND window, int index), (window, index))                            \
    X(LONG_PTR, SetWindowLongPtrA, (HWND window, int index, LONG_PTR value), (window, index, value))     \
    X(void, PostQuitMessage, (int exitCode), (exitCode))                                                 \
    X(BOOL, IsWindow, (HWND window), (window))                                                           \
    X(BOOL, DestroyWindow, (HWND window), (window))                                                      \
    X(HWND, GetParent, (HWND window), (window))                                                          \
    X(int, GetClassNameA, (HWND window, LPSTR name, int size), (window, name, size))                     \
    X(BOOL, SetWindowTextA, (HWND window, LPCSTR text), (window, text))                                  \
    X(int, GetWindowTextA, (HWND window, LPSTR text, int size), (window, text, size))                    \
    X(int, GetWindowTextLengthA, (HWND window), (window))                                                \
    X(BOOL, EnableWindow, (HWND window, BOOL enable), (window, enable))                                  \
    X(BOOL, IsWindowEnabled, (HWND window), (window))                                                    \
    X(BOOL, IsWindowVisible, (HWND window), (window))                                                    \
    X(BOOL, IsIconic, (HWND window), (window))                                                           \
    X(BOOL, GetClientRect, (HWND window, LPRECT rect), (window, rect))                                   \
    X(BOOL, GetWindowRect, (HWND window, LPRECT rect), (window, rect))                                   \
    X(HWND, SetFocus, (HWND window), (window))                                                           \
    X(HWND, GetFocus, (void), ())                                                                        \
    X(int, GetSystemMetrics, (int index), (index))                                                       \
    X(DWORD, GetSysColor, (int index), (index))                                                          \
    X(INT_PTR, DialogBoxParamA, (HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init), \
      (instance, name, owner, proc, init))                                                               \
    X(LRESULT, DefDlgProcA, (HWND dialog, UINT message, WPARAM w, LPARAM l), (dialog, message, w, l))    \
    X(BOOL, EndDialog, (HWND dialog, INT_PTR result), (dialog, result))                                  \
    X(HWND, GetDlgItem, (HWND dialog, int id), (dialog, id))                                             \
    X(int, GetDlgCtrlID, (HWND window), (window))                                                        \
    X(LRESULT, SendDlgItemMessageA, (HWND dialog, int id, UINT message, WPARAM w, LPARAM l),             \
      (dialog, id, message, w, l))                                                                       \
    X(BOOL, SetDlgItemTextA, (HWND dialog, int id, LPCSTR text), (dialog, id, text))                     \
    X(UINT, GetDlgItemTextA, (HWND dialog, int id, LPSTR text, int size), (dialog, id, text, size))      \
    X(BOOL, CheckDlgButton, (HWND dialog, int id, UINT check), (dialog, id, check))                      \
    X(UINT, IsDlgButtonChecked, (HWND dialog, int id), (dialog, id))                                     \
    X(HWND, GetNextDlgTabItem, (HWND dialog, HWND control, BOOL previous), (dialog, control, previous))  \
    X(HWND, GetNextDlgGroupItem, (HWND dialog, HWND control, BOOL previous), (dialog, control, previous)) \
    X(UINT_PTR, SetTimer, (HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc), (window, id, elapse, proc)) \
    X(BOOL, KillTimer, (HWND window, UINT_PTR id), (window, id))                                         \
    X(HMENU, GetSystemMenu, (HWND window, BOOL revert), (window, revert))                                \
    X(BOOL, AppendMenuA, (HMENU menu, UINT flags, UINT_PTR id, LPCSTR item), (menu, flags, id, item))    \
    X(int, GetMenuItemCount, (HMENU menu), (menu))                                                       \
    X(UINT, GetMenuItemID, (HMENU menu, int position), (menu, position))                                 \
    X(int, GetMenuStringA, (HMENU menu, UINT item, LPSTR text, int size, UINT flags),                    \
      (menu, item, text, size, flags))                                                                   \
    X(BOOL, IsMenu, (HMENU menu), (menu))                                                                \
    X(BOOL, SetMenuDefaultItem, (HMENU menu, UINT item, UINT byPosition), (menu, item, byPosition))      \
    X(UINT, GetMenuDefaultItem, (HMENU menu, UINT byPosition, UINT flags), (menu, byPosition, flags))    \
    X(HICON, LoadIconA, (HINSTANCE instance, LPCSTR name), (instance, name))                             \
    X(BOOL, DrawIcon, (HDC dc, int x, int y, HICON icon), (dc, x, y, icon))                              \
    X(HDC, BeginPaint, (HWND window, LPPAINTSTRUCT paint), (window, paint))                              \
    X(BOOL, EndPaint, (HWND window, const PAINTSTRUCT *paint), (window, paint))                          \
    X(HRSRC, FindResourceA, (HMODULE module, LPCSTR name, LPCSTR type), (module, name, type))            \
    X(HGLOBAL, LoadResource, (HMODULE module, HRSRC resource), (module, resource))                       \
    X(LPVOID, LockResource, (HGLOBAL data), (data))                                                      \
    X(DWORD, SizeofResource, (HMODULE module, HRSRC resource), (module, resource))                       \
    X(int, LoadStringA, (HINSTANCE instance, UINT id, LPSTR text, int size), (instance, id, text, size)) \
    X(HMODULE, GetModuleHandleA, (LPCSTR name), (name))                                                  \
    X(DWORD, GetModuleFileNameA, (HMODULE module, LPSTR path, DWORD size), (module, path, size))

namespace ntsim::user {

// What the desktop part gives libuser32.so.
struct DesktopCalls {
    // sizeof(DesktopCalls) as the desktop part was built: a part from another build is refused.
    std::size_t size;
#define USER32_DESKTOP_CALL_MEMBER(result, name, parameters, arguments) decltype(&::name) name;
    USER32_DESKTOP_CALLS(USER32_DESKTOP_CALL_MEMBER)
#undef USER32_DESKTOP_CALL_MEMBER
    // Shows the box on the desktop and returns the button pressed; 0 when the process has no
    // desktop, or nobody could answer the box there: then it is answered on the console.
    int (*ShowMessageBox)(const MessageBoxCall &call);
};

// Called by the desktop part as it is loaded. Exported by libuser32.so under USER32_DESKTOP.
[[gnu::visibility("default")]] void RegisterDesktopCalls(const DesktopCalls *calls);

} // namespace ntsim::user

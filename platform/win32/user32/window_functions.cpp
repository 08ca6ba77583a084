// Text, enabling, focus, geometry and system metrics of windows.
#include "automation.h"
#include "dialog_keyboard.h"
#include "dialog.h"
#include "modal.h"
#include "window_class.h"
#include "window.h"

#include <QApplication>
#include <QScreen>

using namespace ntsim::user;

extern "C" BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    if (FromHandle(hWnd) == nullptr)
        return FALSE;
    return BOOL(SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")));
}

extern "C" int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (lpString && nMaxCount > 0)
        lpString[0] = '\0';
    if (FromHandle(hWnd) == nullptr || lpString == nullptr || nMaxCount <= 0)
        return 0;
    return int(SendMessageA(hWnd, WM_GETTEXT, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

extern "C" int WINAPI GetWindowTextLengthA(HWND hWnd)
{
    return int(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// The class's name as its row in the class table gives it.
extern "C" int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || lpClassName == nullptr || nMaxCount <= 0)
        return 0;
    const char *name = window->windowClass ? window->windowClass->name : "";
    int count = 0;
    for (; name[count] && count < nMaxCount - 1; ++count)
        lpClassName[count] = name[count];
    lpClassName[count] = '\0';
    return count;
}

// Returns nonzero when the window was disabled before.
extern "C" BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return FALSE;
    const BOOL wasDisabled = window->disabled;
    window->disabled = !bEnable;
    if (window->disabled) window->style |= WS_DISABLED; else window->style &= ~DWORD(WS_DISABLED);
    // A control is disabled in Qt too, so that it looks disabled; a top-level window keeps its
    // look and only refuses input (see the modal loop's filter).
    if (window->parent && window->widget)
        window->widget->setEnabled(bEnable != FALSE);
    if (wasDisabled != window->disabled) {
        SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
        automation::StateChanged();
    }
    return wasDisabled;
}

extern "C" BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    return window != nullptr && !window->disabled;
}

extern "C" BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    return window && window->widget && window->widget->isVisible();
}

extern "C" BOOL WINAPI IsIconic(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    return window && (window->iconic || (window->widget && window->widget->isMinimized()));
}

extern "C" BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || lpRect == nullptr)
        return FALSE;
    QSize size = window->iconic ? window->iconicClient : window->widget ? window->widget->size() : QSize();
    *lpRect = RECT{0, 0, size.width(), size.height()};
    return TRUE;
}

extern "C" BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || lpRect == nullptr || !window->widget)
        return FALSE;
    QRect frame = window->parent ? QRect(window->widget->mapToGlobal(QPoint(0, 0)), window->widget->size())
                                 : window->widget->frameGeometry();
    *lpRect = RECT{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
    return TRUE;
}

extern "C" HWND WINAPI SetFocus(HWND hWnd)
{
    HWND previous = GetFocus();
    Window *window = FromHandle(hWnd);
    if (window && window->widget)
        window->widget->setFocus(Qt::OtherFocusReason);
    // The frame moves with the focus even while the dialog is not the active window.
    if (window && PartOf<DialogPart>(window->parent))
        ShowDefaultFrame(*window->parent);
    return previous;
}

extern "C" HWND WINAPI GetFocus(void)
{
    // The focus within the active window; without an active one (a headless desktop), within the
    // innermost modal window.
    QWidget *focus = QApplication::focusWidget();
    if (focus == nullptr)
        if (Window *modal = FromHandle(InnermostModal()); modal && modal->widget)
            focus = modal->widget->focusWidget();
    Window *window = FromWidget(focus);
    return window ? ToHandle(window) : nullptr;
}

extern "C" int WINAPI GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen *screen = QCoreApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
        if (screen == nullptr)
            return 0;
        return nIndex == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    default:
        return 0;
    }
}

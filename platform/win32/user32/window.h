// A window of this process: what the handle stands for, and the Qt widget that shows it.
#pragma once

#include "test_interface.h"

#include <windows.h>

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace ntsim::user {

struct WindowClass;

// What a window of one class keeps beyond what every window has; each class defines its own.
struct ClassPart {
    virtual ~ClassPart() = default;
};

struct Window {
    HWND handle = nullptr; // given when registered, never given to another window
    const WindowClass *windowClass = nullptr;
    std::unique_ptr<ClassPart> part;
    QPointer<QWidget> widget;
    Window *parent = nullptr; // a control's dialog
    HWND owner = nullptr;     // a dialog's owner
    std::vector<Window *> children; // in template (tab and z) order
    HINSTANCE instance = nullptr;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    WNDPROC proc = nullptr;
    std::string text;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HMENU systemMenu = nullptr;
    LONG_PTR userData = 0;
    bool disabled = false;
    bool painting = false;   // inside the widget's paint event
    bool iconic = false;     // made iconic by a test, with the client size below
    QSize iconicClient;
    QRect dialogUnits;       // a control's place as its template gave it
};

// The window's part of class `Part`, or null for a window of another class (or none).
template <class Part>
Part *PartOf(const Window *window)
{
    return window ? dynamic_cast<Part *>(window->part.get()) : nullptr;
}

// The window a handle names, or null for a handle that names none (never a destroyed one).
USER32_TEST_INTERFACE Window *FromHandle(HWND hwnd);
inline HWND ToHandle(const Window *window) { return window ? window->handle : nullptr; }

// Records a new window so that its handle is valid; the registry owns it until it is destroyed.
Window *RegisterWindow(std::unique_ptr<Window> window);
// Forgets the window (its handle becomes invalid) and frees it.
void UnregisterWindow(Window *window);
// Makes the widget the registered window's own: it shows the window from now on.
void AttachWidget(Window &window, QWidget *widget);
// The window that shows itself as this widget, or null.
USER32_TEST_INTERFACE Window *FromWidget(const QWidget *widget);
// The windows without a parent (dialogs and message boxes), oldest first.
std::vector<Window *> TopLevelWindows();

} // namespace ntsim::user

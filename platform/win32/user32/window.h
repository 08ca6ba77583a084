// A window of this process: what the handle stands for, and the Qt widget that shows it.
#pragma once

#include <windows.h>

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <string>
#include <vector>

namespace ntsim::user {

enum class WindowKind { Dialog, Button, Static };
enum class ButtonKind { Push, Radio, GroupBox }; // a push button is the default one by its style

struct Window {
    HWND handle = nullptr; // given when registered, never given to another window
    WindowKind kind = WindowKind::Dialog;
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

    // Dialogs
    DLGPROC dialogProc = nullptr;
    LONG_PTR msgResult = 0;
    LONG_PTR dialogUser = 0;
    int defaultId = IDOK;
    bool ended = false;
    INT_PTR endResult = 0;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HMENU systemMenu = nullptr;

    // Buttons and statics
    ButtonKind buttonKind = ButtonKind::Push;
    HICON image = nullptr;
    int check = BST_UNCHECKED;

    LONG_PTR userData = 0;
    bool disabled = false;
    bool painting = false;   // inside the widget's paint event
    bool iconic = false;     // made iconic by a test, with the client size below
    QSize iconicClient;
};

// The window a handle names, or null for a handle that names none (never a destroyed one).
Window *FromHandle(HWND hwnd);
inline HWND ToHandle(const Window *window) { return window ? window->handle : nullptr; }

// Records a new window so that its handle is valid; the registry owns it until it is destroyed.
Window *RegisterWindow(std::unique_ptr<Window> window);
// Forgets the window (its handle becomes invalid) and frees it.
void UnregisterWindow(Window *window);
// The window that shows itself as this widget, or null.
Window *FromWidget(const QWidget *widget);

// Shows the window's text on its widget as its kind does ('&' marks a mnemonic unless the style
// says otherwise).
void ShowText(Window &window);

} // namespace ntsim::user

// Input as a person gives it: mouse clicks and keys delivered as the desktop delivers them, to
// the window's QWindow, so that hit-testing, z-order, enabling and the dialog manager's rules
// take part. The outside's automation and the test interface both drive windows through here.
#pragma once

#include <windows.h>

#include "test_interface.h"

#include <QPoint>
#include <Qt>

#include <optional>
#include <string>
#include <vector>

class QWindow;

namespace ntsim::user {

// A press and release of `button` at `local` in the window.
USER32_TEST_INTERFACE bool SendClick(QWindow *target, QPoint local, QPoint global, Qt::MouseButton button);
// A key press and release, with the text that a keyboard gives with the key.
USER32_TEST_INTERFACE bool SendKey(QWindow *target, int key, Qt::KeyboardModifiers modifiers);

// A click at a point of the window's client area. As a desktop does, a click on a window that is
// not active activates it first.
USER32_TEST_INTERFACE bool ClickAt(HWND window, QPoint client, Qt::MouseButton button = Qt::LeftButton);
// A key sent to the window's top-level window as the keyboard would send it.
USER32_TEST_INTERFACE bool PressKey(HWND window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Asks the desktop to make the window's top-level window the active one (a disabled one refuses).
void RequestActivation(HWND window);

struct KeyStroke {
    int key;
    Qt::KeyboardModifiers modifiers;
};
// Keys written as people name them, apart by blanks: "Tab Tab Space", "Alt+Space", "Shift+Tab",
// "Enter", "Escape", "Up", "F1", "a". Nothing, with `error` set, for a name it does not know.
std::optional<std::vector<KeyStroke>> ParseKeys(const std::string &keys, std::string &error);

} // namespace ntsim::user

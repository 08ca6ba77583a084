// Menus: a window's system menu, shown as a Qt popup menu.
#pragma once

#include "test_interface.h"

#include <windows.h>

class QMenu;

namespace ntsim::user {

// Opens the window's system menu at a screen point (null: at the window's top-left corner, as
// from the keyboard). The item chosen is sent to the window as WM_SYSCOMMAND.
void ShowSystemMenu(HWND hwnd, const POINT *at);

void DestroySystemMenu(HMENU menu);

// The system menu that is open, or null.
USER32_TEST_INTERFACE QMenu *OpenPopupMenu();

} // namespace ntsim::user

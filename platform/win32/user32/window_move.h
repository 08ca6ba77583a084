// Moving a top-level window from its system menu.
#pragma once

#include <windows.h>

namespace ntsim::user {

// Starts moving the window by keyboard and mouse (SC_MOVE's default processing).
void StartWindowMove(HWND hwnd);

} // namespace ntsim::user

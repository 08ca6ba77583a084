// Window timers.
#pragma once

#include <windows.h>

namespace ntsim::user {

// A destroyed window's timers go with it.
void KillTimersOf(HWND hwnd);

} // namespace ntsim::user

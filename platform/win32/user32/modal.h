// Modal loops: a dialog or message box runs a nested Qt event loop until it ends, while posted
// messages and timer ticks go on being delivered to every window.
#pragma once

#include "test_interface.h"
#include "window.h"

#include <functional>

namespace ntsim::user {

// Initialises, shows and runs the dialog until EndDialog, then destroys it; returns its result.
INT_PTR RunModalDialog(Window &dialog, LPARAM initParam);

// The one end of a modal loop, whether EndDialog or DestroyWindow ends it: the box is hidden, its
// owner takes input again and is activated, and the loop returns. Nothing for a window that runs
// no modal loop.
void EndModalLoop(HWND dialog);

// The innermost dialog or message box whose modal loop runs, or null.
USER32_TEST_INTERFACE HWND InnermostModal();

// Called with each dialog or message box whose modal loop starts, once it is shown, from inside
// the loop (for the test interface, which runs its scripts there).
USER32_TEST_INTERFACE void SetModalLoopStartHook(std::function<void(HWND)> hook);
// Whether the window is a dialog or message box whose modal loop runs.
bool RunsModalLoop(HWND window);
// Called, after the hook above, with each modal loop that starts; for as long as the process
// runs (the outside's automation answers an action once the loop it opened runs).
void AddModalLoopObserver(std::function<void(HWND)> observer);
// How many times MessageBeep has sounded.
USER32_TEST_INTERFACE int BeepCount();

} // namespace ntsim::user

// Who can answer a message box when the desktop is offscreen and no person sees it: a test in
// the process, or a host that reaches the program's windows. Without either, a box there would
// wait for ever, so it is answered at once instead.
#pragma once

#include "test_interface.h"

namespace ntsim::user {

// Whether something can answer this process's boxes on an offscreen desktop.
bool OffscreenBoxesCanBeAnswered();

// A test in the process says that it answers the boxes itself (through the test interface).
USER32_TEST_INTERFACE void AnswerOffscreenBoxesInProcess(bool inProcess);

// Whether the desktop is drawn offscreen, with nobody to see it.
bool DesktopIsOffscreen();

} // namespace ntsim::user

// libuser32.so's reach into the desktop part (desktop_calls.h).
#pragma once

#include "desktop_calls.h"

namespace ntsim::user {

// The desktop part, loaded from beside libuser32.so at the first call that needs it. A part that
// cannot be loaded ends the program (status 127, as a library that the loader cannot find), after
// one line that says why.
const DesktopCalls &Desktop();

// The desktop part when the process runs Qt, in which it may have made a desktop; null when Qt is
// not loaded at all, so that a program without windows never loads it.
const DesktopCalls *DesktopIfQtRuns();

} // namespace ntsim::user

// The message box under a desktop: a modal dialog laid out for its text, its icon and the buttons
// of its type.
#pragma once

#include <ntsim/msgbox.h>

namespace ntsim::user {

// Shows the box and waits for the user; returns the id of the button pressed, or 0 when the
// process has no desktop, the box could not be made, or nobody can answer it (on an offscreen
// desktop with neither a test nor a host to press its buttons): the caller answers it then.
int ShowMessageBoxOnDesktop(const MessageBoxCall &call);

} // namespace ntsim::user

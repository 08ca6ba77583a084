// The message box under a desktop: a modal dialog laid out for its text, its icon and the buttons
// of its type.
#pragma once

#include <ntsim/msgbox.h>

namespace ntsim::user {

// Shows the box and waits for the user; returns the id of the button pressed, or 0 when the box
// could not be made.
int RunMessageBoxDialog(const MessageBoxCall &call);

} // namespace ntsim::user

// The controls that dialog templates create, of any class in the class table.
#pragma once

#include "dialog_template.h"
#include "window.h"

namespace ntsim::user {

// Creates the control as a child of the dialog, or returns null for a class or style this
// platform does not provide.
Window *CreateControl(Window &dialog, const DialogItem &item, std::string &error);

} // namespace ntsim::user

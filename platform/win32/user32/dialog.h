// Dialogs made from templates.
#pragma once

#include "dialog_template.h"
#include "window.h"

#include <string>

namespace ntsim::user {

// Creates a dialog window from a template, with its controls, hidden. Null when it cannot.
Window *CreateDialogWindow(const DialogTemplate &dialog, HINSTANCE instance, HWND owner, DLGPROC proc,
                           std::string &error);

} // namespace ntsim::user

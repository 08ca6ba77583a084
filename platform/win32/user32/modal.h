// Modal loops: a dialog or message box runs a nested Qt event loop until it ends, while posted
// messages and timer ticks go on being delivered to every window.
#pragma once

#include "dialog_template.h"
#include "window.h"

namespace ntsim::user {

// Creates a dialog window from a template, with its controls, hidden. Null when it cannot.
Window *CreateDialogWindow(const DialogTemplate &dialog, HINSTANCE instance, HWND owner, DLGPROC proc,
                           std::string &error);

// Initialises, shows and runs the dialog until EndDialog, then destroys it; returns its result.
INT_PTR RunModalDialog(Window &dialog, LPARAM initParam);

} // namespace ntsim::user

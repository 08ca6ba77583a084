// Dialogs made from templates.
#pragma once

#include "dialog_template.h"
#include "window.h"

#include <string>

namespace ntsim::user {

// What a dialog keeps beyond what every window has.
struct DialogPart : ClassPart {
    DLGPROC dialogProc = nullptr;
    LONG_PTR msgResult = 0;  // DWLP_MSGRESULT
    LONG_PTR dialogUser = 0; // DWLP_USER
    int defaultId = IDOK;
    bool ended = false;
    INT_PTR endResult = 0;
    bool messageBox = false; // made by MessageBoxA
};

// Creates a dialog window from a template, with its controls, hidden. Null when it cannot.
Window *CreateDialogWindow(const DialogTemplate &dialog, HINSTANCE instance, HWND owner, DLGPROC proc,
                           std::string &error);

} // namespace ntsim::user

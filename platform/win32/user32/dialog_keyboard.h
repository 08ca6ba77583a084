// The dialog manager's keyboard interface: Tab and Shift+Tab among the tab stops, the arrow keys
// within a group, mnemonics, Enter for the button that shows the default frame, Escape for
// cancel, F1 for help and the system keys. Each control says what it is and which keys it keeps
// for itself through WM_GETDLGCODE.
#pragma once

#include "window.h"

class QKeyEvent;

namespace ntsim::user {

// Handles a key pressed in the dialog (on it or on one of its controls); false leaves the key to
// the control that has the focus (Space on a button, for one).
bool DialogKeyPressed(Window &dialog, const QKeyEvent &key);

// Whether the dialog takes the key itself, so that no shortcut of the toolkit may take it first.
bool DialogTakesKey(Window &dialog, const QKeyEvent &key);

// The default push button keeps its thick frame unless another push button has the focus; then
// that one shows it. Called whenever the focus moves within the dialog or its default changes.
void ShowDefaultFrame(Window &dialog);

} // namespace ntsim::user

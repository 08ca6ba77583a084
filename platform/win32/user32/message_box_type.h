// What a message box's type asks for: its buttons, the default one, what Escape and the close
// box answer, and its icon. The desktop box and the console answer both follow it.
#pragma once

#include <windows.h>

#include <vector>

namespace ntsim::user {

struct MessageBoxButton {
    int id;
    const char *text; // with its mnemonic
};

// The buttons of the type, left to right; an unknown button set is MB_OK's.
std::vector<MessageBoxButton> MessageBoxButtons(UINT type);
// The id of the default button (MB_DEFBUTTONn; the first when there is no n-th).
int MessageBoxDefault(UINT type);
// What Escape and the close box answer: Cancel where there is one, OK for a box with only OK,
// 0 (nothing: the box stays) otherwise.
int MessageBoxEscape(UINT type);
// The system icon the type shows (IDI_...), or null for none.
LPCSTR MessageBoxIcon(UINT type);
// The button's text as a person reads it, without its mnemonic's ampersand.
const char *MessageBoxButtonName(int id);

} // namespace ntsim::user

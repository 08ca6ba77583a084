// The colours of the display elements (GetSysColor) as the toolkit takes them.
#pragma once

#include <windows.h>

#include <QColor>
#include <QPalette>

namespace ntsim::user {

QColor SystemColour(int index);

// The desktop's palette: every role from the system colours.
QPalette ClassicPalette();

} // namespace ntsim::user

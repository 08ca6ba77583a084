// The desktop that windows appear on: a Qt application of this process, in the classic look.
#pragma once

#include <QFont>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

// True when the process runs a QApplication, so that windows and message boxes can be shown.
bool HasDesktop();

// Gives the running QApplication the classic "Windows" style, its palette and the dialog font.
void ConfigureDesktop();

// The installed font that stands in for the 8-point dialog font: it fills the 6 x 13 pixel cells
// that dialog units are measured in.
QFont DialogFont();

} // namespace ntsim

#pragma GCC visibility pop

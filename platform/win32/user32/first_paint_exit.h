// Start-up measurement: a program run with NTSIM_EXIT_AFTER_FIRST_PAINT set ends as soon as its
// first window has been painted, so that start-up can be timed from outside, whole process.
#pragma once

namespace ntsim::user {

// Arms the exit when the variable is set; called once the desktop is up.
void ArmExitAfterFirstPaint();

} // namespace ntsim::user

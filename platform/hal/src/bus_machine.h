// The machine that the HAL's calls reach.
#pragma once

#include "ntsim/machine.h"

namespace ntsim::hal {

// The installed machine, or one with empty slots when none is installed.
Machine &BusMachine();

} // namespace ntsim::hal

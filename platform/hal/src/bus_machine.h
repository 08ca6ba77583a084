// The machine that the HAL's calls reach.
#pragma once

#include "ntsim/machine.h"

namespace ntsim::hal {

// One with empty slots, for the calls that come while no machine is installed.
Machine &EmptyMachine();

// The installed machine, or EmptyMachine() when none is installed. Every port and register
// access asks: inline, so that the access is one load before the cycle.
inline Machine &BusMachine()
{
    if (Machine *machine = CurrentMachine()) [[likely]]
        return *machine;
    return EmptyMachine();
}

} // namespace ntsim::hal

#include "bus_machine.h"

namespace ntsim::hal {

Machine &EmptyMachine()
{
    // Kept to the end of the process, as an installed machine is.
    static Machine *const empty = new Machine(MachineConfig{});
    return *empty;
}

} // namespace ntsim::hal

// The start-up rows' kernel-only program: boots the machine of NTSIM_MACHINE with its drivers and
// shuts it down, linked against the kernel alone; exits 0 when both went well.
#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <string>

int main()
{
    std::string error;
    std::optional<ntsim::MachineConfig> config = ntsim::MachineConfigFromEnvironment(error);
    if (!config || ntsim::kernel::Boot(*config).status != STATUS_SUCCESS)
        return 1;
    return ntsim::kernel::Shutdown().Empty() ? 0 : 1;
}

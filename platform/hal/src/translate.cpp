#include "bus_machine.h"

#include "ntsim/faults.h"
#include <nthal.h>

// *AddressSpace in: 1 for a bus I/O address, 0 for a bus memory address; out: the space of the
// translated address. Bus memory is physical memory on this machine; bus I/O is as the machine
// says.
BOOLEAN NTAPI HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber,
                                     PHYSICAL_ADDRESS BusAddress, PULONG AddressSpace,
                                     PPHYSICAL_ADDRESS TranslatedAddress)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::HalTranslateBusAddress))
        return FALSE;
    if (InterfaceType != MicroChannel || BusNumber != 0 || !AddressSpace || !TranslatedAddress ||
        BusAddress.QuadPart < 0)
        return FALSE;
    const uint64_t address = static_cast<uint64_t>(BusAddress.QuadPart);
    if (*AddressSpace == 0) {
        TranslatedAddress->QuadPart = BusAddress.QuadPart;
        return TRUE;
    }
    if (*AddressSpace != 1)
        return FALSE;
    uint32_t space = 0;
    uint64_t translated = 0;
    if (!ntsim::hal::BusMachine().TranslateIo(address, space, translated))
        return FALSE;
    *AddressSpace = space;
    TranslatedAddress->QuadPart = static_cast<LONGLONG>(translated);
    return TRUE;
}

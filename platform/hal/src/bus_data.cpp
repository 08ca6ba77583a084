#include "bus_machine.h"

#include "ntsim/faults.h"
#include <nthal.h>

#include <algorithm>
#include <cstring>

// Micro Channel POS data only: the adapter ID and POS registers 2 to 5 of a slot of bus 0.
ULONG NTAPI HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber,
                          PVOID Buffer, ULONG Length)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::HalGetBusData))
        return 0;
    if (BusDataType != Pos || BusNumber != 0 || Buffer == nullptr)
        return 0;
    const auto pos = ntsim::hal::BusMachine().PosData(SlotNumber);
    if (!pos)
        return 0;
    const ULONG count = std::min<ULONG>(Length, static_cast<ULONG>(pos->size()));
    std::memcpy(Buffer, pos->data(), count);
    return count;
}

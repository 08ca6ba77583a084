// 8-bit port and register accesses: one bus cycle each, and they never fail. A register
// address outside every live mapping reaches no board: it reads 0xFF and a write is dropped.
#include "bus_machine.h"
#include "io_space.h"

#include <nthal.h>

namespace {

constexpr UCHAR kNothingAnswers = 0xFF;

uint64_t PortNumber(PUCHAR Port)
{
    return reinterpret_cast<uintptr_t>(Port);
}

} // namespace

UCHAR NTAPI READ_PORT_UCHAR(PUCHAR Port)
{
    return ntsim::hal::BusMachine().IoRead(PortNumber(Port));
}

VOID NTAPI WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value)
{
    ntsim::hal::BusMachine().IoWrite(PortNumber(Port), Value);
}

UCHAR NTAPI READ_REGISTER_UCHAR(PUCHAR Register)
{
    const auto physical = ntsim::hal::PhysicalAddressOf(Register);
    return physical ? ntsim::hal::BusMachine().MemoryRead(*physical) : kNothingAnswers;
}

VOID NTAPI WRITE_REGISTER_UCHAR(PUCHAR Register, UCHAR Value)
{
    if (const auto physical = ntsim::hal::PhysicalAddressOf(Register))
        ntsim::hal::BusMachine().MemoryWrite(*physical, Value);
}

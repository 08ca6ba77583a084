#include "zarn.h"

UCHAR ZarnReadRegister(PZarn_DEVICE_EXTENSION Extension, ULONG Offset)
{
    PUCHAR address = (PUCHAR)(Extension->PortBase + Offset);

    if (Extension->AddressSpace == 1)
        return READ_PORT_UCHAR(address);
    return READ_REGISTER_UCHAR(address);
}

VOID ZarnWriteRegister(PZarn_DEVICE_EXTENSION Extension, ULONG Offset, UCHAR Value)
{
    PUCHAR address = (PUCHAR)(Extension->PortBase + Offset);

    if (Extension->AddressSpace == 1)
        WRITE_PORT_UCHAR(address, Value);
    else
        WRITE_REGISTER_UCHAR(address, Value);
}

ULONG ZarnRegisterAddress(PZarn_DEVICE_EXTENSION Extension, ULONG Offset)
{
    return (ULONG)(Extension->PortBase + Offset);
}

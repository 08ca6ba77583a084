#include "zarn.h"

NTSTATUS ZarnReadDigitalPort(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    PUCHAR buffer = (PUCHAR)Irp->AssociatedIrp.SystemBuffer;
    UCHAR port;
    UCHAR value;

    DbgPrint("\tEntering ZarnReadDigitalPort()...\n");
    if (Stack->Parameters.DeviceIoControl.OutputBufferLength < 2) {
        DbgPrint("\tError, exiting ZarnReadDigitalPort() do to bad struct size\n");
        return STATUS_INVALID_PARAMETER;
    }
    port = buffer[0];
    if (port >= ZARN_PORT_COUNT)
        return STATUS_INVALID_PARAMETER;

    DbgPrint("\t\tAddress = 0x%2x", ZarnRegisterAddress(Extension, port));
    value = ZarnReadRegister(Extension, port);
    buffer[1] = value;
    DbgPrint("\tRead digital port value: %x or %d\n", value, value);

    Irp->IoStatus.Information = 2;
    DbgPrint("\tExiting ZarnReadDigitalPort()...\n");
    return STATUS_SUCCESS;
}

NTSTATUS ZarnWriteDigitalPort(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    PUCHAR buffer = (PUCHAR)Irp->AssociatedIrp.SystemBuffer;
    UCHAR port;
    UCHAR value;

    DbgPrint("\tEntering ZarnWriteDigitalPort()...\n");
    Irp->IoStatus.Information = 0;
    if (Stack->Parameters.DeviceIoControl.InputBufferLength < 2) {
        DbgPrint("\tError, exiting ZarnWriteDigitalPort() do to bad struct size\n");
        return STATUS_INVALID_PARAMETER;
    }
    port = buffer[0];
    value = buffer[1];
    if (port >= ZARN_PORT_COUNT)
        return STATUS_INVALID_PARAMETER;

    DbgPrint("\t\tAddress = 0x%2x, value = 0x%2x \n", ZarnRegisterAddress(Extension, port), value);
    ZarnWriteRegister(Extension, port, value);
    DbgPrint("\tExiting ZarnWriteDigitalPort()...\n");
    return STATUS_SUCCESS;
}

NTSTATUS ZarnSetDirection(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    PUCHAR buffer = (PUCHAR)Irp->AssociatedIrp.SystemBuffer;
    UCHAR controlWord;

    DbgPrint("\tEntering ZarnSetDirection()...\n");
    Irp->IoStatus.Information = 0;
    if (Stack->Parameters.DeviceIoControl.InputBufferLength == 0) {
        DbgPrint("\tError, exiting ZarnSetDirection() do to bad UCHAR size\n");
        return STATUS_INVALID_PARAMETER;
    }
    controlWord = buffer[0];

    DbgPrint("\t\tAddress = 0x%2x, value = 0x%2x\n", ZarnRegisterAddress(Extension, ZARN_CONTROL_REGISTER),
             controlWord);
    ZarnWriteRegister(Extension, ZARN_CONTROL_REGISTER, controlWord);
    DbgPrint("\tExiting ZarnSetDirection()...\n");
    return STATUS_SUCCESS;
}

NTSTATUS ZarnGetDeviceInfo(PZarn_DEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    PZarn_BOARD_INFO info = (PZarn_BOARD_INFO)Irp->AssociatedIrp.SystemBuffer;

    DbgPrint("\tEntering ZarnGetDeviceInfo()...\n");
    if (Stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(Zarn_BOARD_INFO))
        return STATUS_INVALID_PARAMETER;

    info->AdapterID = Extension->AdapterID;
    info->IRQ = Extension->IRQ;
    info->Enabled = Extension->Enabled;
    info->Direction = Extension->Direction;
    info->Reserved[0] = 0;
    info->Reserved[1] = 0;
    info->Base = Extension->Base;
    info->Slot = Extension->Slot;
    info->Handle = 0;

    Irp->IoStatus.Information = sizeof(Zarn_BOARD_INFO);
    DbgPrint("\tExiting ZarnGetDeviceInfo()...\n");
    return STATUS_SUCCESS;
}

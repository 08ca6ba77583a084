#include "zarn.h"

VOID ZarnRemoveDevice(PDEVICE_OBJECT DeviceObject)
{
    PZarn_DEVICE_EXTENSION extension = (PZarn_DEVICE_EXTENSION)DeviceObject->DeviceExtension;

    if (extension->Mapped == 1)
        MmUnmapIoSpace((PVOID)extension->PortBase, ZARN_PORT_COUNT);
    ZarnWithdrawClaim(DeviceObject);
    if (extension->LinkNameSaved == 1) {
        IoDeleteSymbolicLink(&extension->SymbolicLinkName);
        ExFreePool(extension->SymbolicLinkName.Buffer);
    }
    IoDeleteDevice(DeviceObject);
}

VOID ZarnRemoveAllDevices(PDRIVER_OBJECT DriverObject)
{
    while (DriverObject->DeviceObject != NULL)
        ZarnRemoveDevice(DriverObject->DeviceObject);
}

VOID ZarnUnload(PDRIVER_OBJECT DriverObject)
{
    DbgPrint("ZarnUnload()\n");
    ZarnRemoveAllDevices(DriverObject);
    DbgPrint("Exiting ZarnUnload()\n");
}

#include "zarn.h"

/* Claims, translates (and if need be maps) a created board and writes its first control word.
 * A board whose address cannot be translated or mapped has no usable base, and ends the load. */
static NTSTATUS ZarnSetUpBoard(PDEVICE_OBJECT DeviceObject)
{
    PZarn_DEVICE_EXTENSION extension = (PZarn_DEVICE_EXTENSION)DeviceObject->DeviceExtension;
    PHYSICAL_ADDRESS busAddress;
    PHYSICAL_ADDRESS translated;
    ULONG addressSpace = 1;
    PVOID mapped;
    NTSTATUS status;

    status = ZarnReportClaim(DeviceObject, extension->Base);
    if (!NT_SUCCESS(status)) {
        DbgPrint("Resource reporting problem %8X", status);
        return status;
    }

    busAddress.QuadPart = extension->Base;
    translated.QuadPart = 0;
    if (!HalTranslateBusAddress(MicroChannel, 0, busAddress, &addressSpace, &translated)) {
        DbgPrint("Address translation problem %8X\n", STATUS_DEVICE_CONFIGURATION_ERROR);
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    if (addressSpace == 0) {
        mapped = MmMapIoSpace(translated, ZARN_PORT_COUNT, MmNonCached);
        if (mapped == NULL) {
            DbgPrint("Address mapping problem %8X\n", STATUS_INSUFFICIENT_RESOURCES);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        extension->Mapped = 1;
        extension->PortBase = (ULONG_PTR)mapped;
    } else {
        extension->Mapped = 0;
        extension->PortBase = translated.u.LowPart;
    }
    extension->DeviceObject = DeviceObject;
    extension->AddressSpace = addressSpace;

    ZarnInitBoard(extension);
    return STATUS_SUCCESS;
}

ZARN_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    UCHAR posData[ZARN_POS_DATA_LENGTH];
    PDEVICE_OBJECT deviceObject;
    NTSTATUS status = STATUS_SUCCESS;
    LONG boardNumber = -1;
    USHORT adapterId;
    ULONG slot;

    UNREFERENCED_PARAMETER(RegistryPath);
    DbgPrint("DriverEntery()\n");

    DriverObject->MajorFunction[IRP_MJ_CREATE] = ZarnDispatch;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = ZarnDispatch;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ZarnDispatch;
    DriverObject->DriverUnload = ZarnUnload;

    for (slot = 0; slot < ZARN_SLOT_COUNT; slot++) {
        if (HalGetBusData(Pos, 0, slot, posData, sizeof(posData)) < sizeof(posData))
            continue;
        adapterId = (USHORT)(posData[0] | (posData[1] << 8));
        DbgPrint("Found adapter %8x\n", adapterId);
        if (adapterId != ZARN_ADAPTER_ID)
            continue;

        DbgPrint("Found a Zarn card, creating DeviceObject...\n");
        boardNumber++;
        status = ZarnCreateDevice((ULONG)boardNumber, slot, posData, DriverObject, &deviceObject);
        if (!NT_SUCCESS(status))
            continue;

        DbgPrint("Created DeviceObject OK, claiming resources....\n");
        status = ZarnSetUpBoard(deviceObject);
        if (!NT_SUCCESS(status)) {
            ZarnRemoveAllDevices(DriverObject);
            return status;
        }
    }

    if (boardNumber == -1)
        status = STATUS_DEVICE_DOES_NOT_EXIST;
    /* A failed load leaves nothing behind, not even the boards set up before the last one. */
    if (!NT_SUCCESS(status))
        ZarnRemoveAllDevices(DriverObject);

    DbgPrint("Exiting DriverEntry() with Status = %8x\n", status);
    return status;
}

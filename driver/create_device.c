#include "zarn.h"

#include <stdio.h>

/* Keeps a copy of the alias for its removal at unload. A board whose copy cannot be made would
 * keep an alias that nothing removes, so that case fails and the caller takes the board out. */
static NTSTATUS ZarnSaveLinkName(PZarn_DEVICE_EXTENSION Extension, PUNICODE_STRING AliasName)
{
    NTSTATUS status;

    Extension->SymbolicLinkName.Length = 0;
    Extension->SymbolicLinkName.MaximumLength = AliasName->MaximumLength;
    Extension->SymbolicLinkName.Buffer =
        (PWSTR)ExAllocatePoolWithTag(PagedPool, AliasName->MaximumLength, ZARN_POOL_TAG);
    if (Extension->SymbolicLinkName.Buffer == NULL)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(Extension->SymbolicLinkName.Buffer, AliasName->MaximumLength);
    status = RtlAppendUnicodeStringToString(&Extension->SymbolicLinkName, AliasName);
    if (!NT_SUCCESS(status)) {
        ExFreePool(Extension->SymbolicLinkName.Buffer);
        Extension->SymbolicLinkName.Buffer = NULL;
        return status;
    }
    Extension->LinkNameSaved = 1;
    return STATUS_SUCCESS;
}

NTSTATUS ZarnCreateDevice(ULONG BoardNumber, ULONG Slot, PUCHAR PosData, PDRIVER_OBJECT DriverObject,
                          PDEVICE_OBJECT *DeviceObject)
{
    CHAR deviceNameText[32];
    CHAR aliasNameText[32];
    ANSI_STRING ansiName;
    UNICODE_STRING deviceName;
    UNICODE_STRING aliasName;
    PZarn_DEVICE_EXTENSION extension;
    NTSTATUS status;

    DbgPrint("Enter ZarnCreateDevice()\n");
    *DeviceObject = NULL;

    sprintf(deviceNameText, "\\Device\\zarn%u", BoardNumber);
    sprintf(aliasNameText, "\\DosDevices\\zarn%u", BoardNumber);

    RtlInitAnsiString(&ansiName, deviceNameText);
    status = RtlAnsiStringToUnicodeString(&deviceName, &ansiName, TRUE);
    if (!NT_SUCCESS(status))
        return status;
    RtlInitAnsiString(&ansiName, aliasNameText);
    status = RtlAnsiStringToUnicodeString(&aliasName, &ansiName, TRUE);
    if (!NT_SUCCESS(status)) {
        RtlFreeUnicodeString(&deviceName);
        return status;
    }

    status = IoCreateDevice(DriverObject, sizeof(Zarn_DEVICE_EXTENSION), &deviceName, FILE_DEVICE_ZARN, 0,
                            FALSE, DeviceObject);
    DbgPrint("ZarnCreateDevice() - after IoCreateDevice()\n");
    if (!NT_SUCCESS(status)) {
        DbgPrint("Exiting ZarnCreateDeviece() abnormally 2 with Status = %8x\n", status);
        RtlFreeUnicodeString(&deviceName);
        RtlFreeUnicodeString(&aliasName);
        *DeviceObject = NULL;
        return status;
    }

    extension = (PZarn_DEVICE_EXTENSION)(*DeviceObject)->DeviceExtension;
    RtlZeroMemory(extension, sizeof(Zarn_DEVICE_EXTENSION));
    DbgPrint("ZarnCreateDevice() - starting options\n");

    extension->Slot = Slot + 1;
    if (PosData[2] & 0x01) {
        extension->Enabled = 1;
        DbgPrint("ZarnCreateDevice() - device is enabled\n");
    } else {
        extension->Enabled = 0;
        DbgPrint("ZarnCreateDevice() - device is NOT enabled\n");
    }
    extension->Base = (ULONG)PosData[3] * 256;
    DbgPrint("ZarnCreateDevice() - set base address to %x\n", extension->Base);
    extension->IRQ = (USHORT)(PosData[2] >> 4);
    DbgPrint("ZarnCreateDevice() - set timer interrupt to %d\n", extension->IRQ);
    extension->Direction = ZARN_ALL_INPUTS;
    extension->AdapterID = ZARN_ADAPTER_ID;

    status = IoCreateSymbolicLink(&aliasName, &deviceName);
    DbgPrint("ZarnCreateDevice() - created symbolic link with Status = %8x\n", status);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(*DeviceObject);
        *DeviceObject = NULL;
    } else {
        status = ZarnSaveLinkName(extension, &aliasName);
        if (!NT_SUCCESS(status)) {
            IoDeleteSymbolicLink(&aliasName);
            IoDeleteDevice(*DeviceObject);
            *DeviceObject = NULL;
        }
    }

    RtlFreeUnicodeString(&deviceName);
    RtlFreeUnicodeString(&aliasName);
    DbgPrint("Exiting ZarnCreateDevice() with Status = %8x\n", status);
    return status;
}

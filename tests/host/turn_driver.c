/* A driver that reads the output it is given before it writes it: what a caller gets back shows
 * whether the driver found the caller's bytes there. */
#include <ntddk.h>

#include "turn_ioctl.h"

#define EXPORT __attribute__((visibility("default")))

static WCHAR deviceText[] = u"\\Device\\Turn";
static WCHAR aliasText[] = u"\\DosDevices\\Turn";

static UNICODE_STRING Counted(PWSTR text, USHORT bytes)
{
    UNICODE_STRING name = {(USHORT)(bytes - sizeof(WCHAR)), bytes, text};
    return name;
}
#define COUNTED(text) Counted((text), sizeof(text))

static NTSTATUS TurnDispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    PUCHAR output = NULL;
    ULONG i;

    (void)DeviceObject;
    Irp->IoStatus.Status = STATUS_SUCCESS;
    Irp->IoStatus.Information = 0;
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_TURN_IN_DIRECT:
        case IOCTL_TURN_OUT_DIRECT:
            if (Irp->MdlAddress != NULL)
                output = (PUCHAR)MmGetSystemAddressForMdl(Irp->MdlAddress);
            break;
        case IOCTL_TURN_NEITHER:
            output = (PUCHAR)Irp->UserBuffer;
            break;
        default:
            Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
            break;
        }
        if (output != NULL) {
            for (i = 0; i < length; i++)
                output[i] = (UCHAR)~output[i];
            Irp->IoStatus.Information = 1;
        }
    }
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return Irp->IoStatus.Status;
}

static VOID TurnUnload(PDRIVER_OBJECT DriverObject)
{
    UNICODE_STRING alias = COUNTED(aliasText);

    IoDeleteSymbolicLink(&alias);
    if (DriverObject->DeviceObject != NULL)
        IoDeleteDevice(DriverObject->DeviceObject);
}

EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    UNICODE_STRING device = COUNTED(deviceText);
    UNICODE_STRING alias = COUNTED(aliasText);
    PDEVICE_OBJECT created;
    NTSTATUS status;

    (void)RegistryPath;
    DriverObject->MajorFunction[IRP_MJ_CREATE] = TurnDispatch;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = TurnDispatch;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = TurnDispatch;
    DriverObject->DriverUnload = TurnUnload;

    status = IoCreateDevice(DriverObject, 0, &device, FILE_DEVICE_TURN, 0, FALSE, &created);
    if (NT_SUCCESS(status))
        status = IoCreateSymbolicLink(&alias, &device);
    if (!NT_SUCCESS(status))
        TurnUnload(DriverObject);
    return status;
}

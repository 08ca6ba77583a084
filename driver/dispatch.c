#include "zarn.h"

NTSTATUS ZarnDispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PZarn_DEVICE_EXTENSION extension;
    PIO_STACK_LOCATION stack;
    NTSTATUS status;

    DbgPrint("Entering ZarnDispatch()\n");
    Irp->IoStatus.Information = 0;
    extension = (PZarn_DEVICE_EXTENSION)DeviceObject->DeviceExtension;
    stack = IoGetCurrentIrpStackLocation(Irp);

    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        DbgPrint("\tIRP_MJ_CREATE\n");
        status = STATUS_SUCCESS;
        break;
    case IRP_MJ_CLOSE:
        DbgPrint("\tIRP_MJ_CLOSE\n");
        status = STATUS_SUCCESS;
        break;
    case IRP_MJ_DEVICE_CONTROL:
        switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_ZARN_READ_DIGITAL_PORT:
            status = ZarnReadDigitalPort(extension, Irp, stack);
            break;
        case IOCTL_ZARN_WRITE_DIGITAL_PORT:
            status = ZarnWriteDigitalPort(extension, Irp, stack);
            break;
        case IOCTL_ZARN_SET_DIRECTION:
            status = ZarnSetDirection(extension, Irp, stack);
            break;
        case IOCTL_ZARN_GET_DEVICE_INFO:
            status = ZarnGetDeviceInfo(extension, Irp, stack);
            break;
        default:
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        break;
    default:
        status = STATUS_INVALID_PARAMETER;
        break;
    }

    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    DbgPrint("Exiting ZarnDispatch() with Status = %8x\n", status);
    return status;
}

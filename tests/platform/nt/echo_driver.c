#include "echo_driver.h"

#include <stdatomic.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

static WCHAR deviceText[] = u"\\Device\\Echo";
static WCHAR aliasText[] = u"\\DosDevices\\Echo";
static WCHAR exclusiveText[] = u"\\Device\\EchoExclusive";
static WCHAR exclusiveAliasText[] = u"\\DosDevices\\EchoExclusive";
static atomic_int gathered;
static atomic_int released;

static UNICODE_STRING Counted(PWSTR text, USHORT bytes)
{
    UNICODE_STRING name = {(USHORT)(bytes - sizeof(WCHAR)), bytes, text};
    return name;
}
#define COUNTED(text) Counted((text), sizeof(text))

static NTSTATUS Gather(PUCHAR buffer)
{
    struct timespec pause = {0, 1000000};
    int target = buffer[0];
    int waited;

    atomic_fetch_add(&gathered, 1);
    for (waited = 0; waited < 10000 && atomic_load(&gathered) < target; waited++)
        nanosleep(&pause, NULL);
    buffer[0] = atomic_load(&gathered) >= target;
    return STATUS_SUCCESS;
}

static ULONG Smaller(ULONG a, ULONG b)
{
    return a < b ? a : b;
}

static ULONG EchoOtherMethod(PIRP Irp, PIO_STACK_LOCATION stack)
{
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const UCHAR *input;
    UCHAR *output;
    ULONG count;

    if (METHOD_FROM_CTL_CODE(stack->Parameters.DeviceIoControl.IoControlCode) == METHOD_NEITHER) {
        input = (const UCHAR *)stack->Parameters.DeviceIoControl.Type3InputBuffer;
        output = (UCHAR *)Irp->UserBuffer;
        DbgPrint("echo neither in %s out %s\n", input != NULL ? "yes" : "none", output != NULL ? "yes" : "none");
    } else {
        input = (const UCHAR *)Irp->AssociatedIrp.SystemBuffer;
        output = Irp->MdlAddress != NULL ? (UCHAR *)MmGetSystemAddressForMdl(Irp->MdlAddress) : NULL;
        if (Irp->MdlAddress != NULL)
            DbgPrint("echo mdl %u bytes at offset %u\n", MmGetMdlByteCount(Irp->MdlAddress),
                     Irp->MdlAddress->ByteOffset);
        else
            DbgPrint("echo mdl none\n");
        if (output != NULL && MmGetMdlVirtualAddress(Irp->MdlAddress) != output)
            DbgPrint("echo mdl describes another buffer\n");
    }
    if (input == NULL || output == NULL)
        return 0;
    count = Smaller(inputLength, outputLength);
    memcpy(output, input, count);
    return count;
}

static const char majorFormat[] = "echo major %u\n";

static NTSTATUS EchoDispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    PUCHAR buffer = (PUCHAR)Irp->AssociatedIrp.SystemBuffer;
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG information = 0;

    if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL) {
        DbgPrint(majorFormat, stack->MajorFunction);
    } else {
        DbgPrint("echo code %x buffer %s\n", code, buffer != NULL ? "yes" : "none");
        switch (code) {
        case IOCTL_ECHO_BUFFER:
            if (inputLength >= sizeof(ULONG))
                memcpy(&information, buffer, sizeof information);
            break;
        case IOCTL_ECHO_FAIL:
            if (buffer != NULL)
                buffer[0] = 0xEE;
            information = 5;
            status = STATUS_UNSUCCESSFUL;
            break;
        case IOCTL_ECHO_DIRECT:
        case IOCTL_ECHO_OUT_DIRECT:
        case IOCTL_ECHO_NEITHER:
            information = EchoOtherMethod(Irp, stack);
            break;
        case IOCTL_ECHO_OVERFLOW: {
            ULONG i;
            for (i = 0; i < stack->Parameters.DeviceIoControl.OutputBufferLength; i++)
                buffer[i] = (UCHAR)(0xB0 + i);
            information = stack->Parameters.DeviceIoControl.OutputBufferLength;
            status = STATUS_BUFFER_OVERFLOW;
            break;
        }
        case IOCTL_ECHO_DELETE_DEVICE:
            IoDeleteDevice(DeviceObject);
            break;
        case IOCTL_ECHO_HOLD: {
            struct timespec pause = {0, 10000000L * (inputLength > 0 ? buffer[0] : 0)};
            struct timespec tick = {0, 1000000};
            int waited;
            if (pause.tv_nsec == 0)
                for (waited = 0; waited < 10000 && !atomic_load(&released); waited++)
                    nanosleep(&tick, NULL);
            else
                nanosleep(&pause, NULL);
            DbgPrint("echo held\n");
            break;
        }
        case IOCTL_ECHO_GATHER:
            status = Gather(buffer);
            information = 1;
            break;
        default:
            break;
        }
    }
    Irp->IoStatus.Status = status;
    Irp->IoStatus.Information = information;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

static VOID EchoUnload(PDRIVER_OBJECT DriverObject)
{
    UNICODE_STRING alias = COUNTED(aliasText);
    UNICODE_STRING exclusiveAlias = COUNTED(exclusiveAliasText);

    IoDeleteSymbolicLink(&alias);
    IoDeleteSymbolicLink(&exclusiveAlias);
    while (DriverObject->DeviceObject != NULL)
        IoDeleteDevice(DriverObject->DeviceObject);
}

/* For tests: where the driver's image holds the text it prints for opens and closes. */
EXPORT const char *EchoMajorFormat(void)
{
    return majorFormat;
}

/* For tests: ends the requests that stay until released. */
EXPORT void EchoRelease(void)
{
    atomic_store(&released, 1);
}

EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    UNICODE_STRING device = COUNTED(deviceText);
    UNICODE_STRING alias = COUNTED(aliasText);
    UNICODE_STRING exclusive = COUNTED(exclusiveText);
    UNICODE_STRING exclusiveAlias = COUNTED(exclusiveAliasText);
    PDEVICE_OBJECT created;
    NTSTATUS status;

    (void)RegistryPath;
    atomic_store(&gathered, 0);
    atomic_store(&released, 0);
    DriverObject->MajorFunction[IRP_MJ_CREATE] = EchoDispatch;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = EchoDispatch;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = EchoDispatch;
    DriverObject->DriverUnload = EchoUnload;

    status = IoCreateDevice(DriverObject, 0, &device, FILE_DEVICE_ECHO, 0, FALSE, &created);
    if (NT_SUCCESS(status))
        status = IoCreateSymbolicLink(&alias, &device);
    if (NT_SUCCESS(status))
        status = IoCreateDevice(DriverObject, 0, &exclusive, FILE_DEVICE_ECHO, 0, TRUE, &created);
    if (NT_SUCCESS(status))
        status = IoCreateSymbolicLink(&exclusiveAlias, &exclusive);
    if (!NT_SUCCESS(status))
        EchoUnload(DriverObject);
    return status;
}

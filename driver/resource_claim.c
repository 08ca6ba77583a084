/* Each board's ports are claimed in its device's own list. The driver's list is replaced by every
 * report in the driver's name, so claims made there would keep only the last board's ports, and a
 * second board at the same ports would load without a conflict. */
#include "zarn.h"

NTSTATUS ZarnReportClaim(PDEVICE_OBJECT DeviceObject, ULONG Base)
{
    CM_RESOURCE_LIST resources;
    PCM_PARTIAL_RESOURCE_DESCRIPTOR ports;
    BOOLEAN conflict = FALSE;
    NTSTATUS status;

    RtlZeroMemory(&resources, sizeof(resources));
    resources.Count = 1;
    resources.List[0].InterfaceType = MicroChannel;
    resources.List[0].BusNumber = 0;
    resources.List[0].PartialResourceList.Version = 0;
    resources.List[0].PartialResourceList.Revision = 0;
    resources.List[0].PartialResourceList.Count = 1;
    ports = &resources.List[0].PartialResourceList.PartialDescriptors[0];
    ports->Type = CmResourceTypePort;
    ports->ShareDisposition = CmResourceShareDriverExclusive;
    ports->Flags = CM_RESOURCE_PORT_IO;
    ports->u.Port.Start.u.LowPart = Base;
    ports->u.Port.Start.u.HighPart = 0;
    ports->u.Port.Length = ZARN_PORT_COUNT;

    status = IoReportResourceUsage(NULL, DeviceObject->DriverObject, NULL, 0, DeviceObject, &resources,
                                   sizeof(resources), FALSE, &conflict);
    if (NT_SUCCESS(status) && conflict)
        status = STATUS_DEVICE_CONFIGURATION_ERROR;
    return status;
}

VOID ZarnWithdrawClaim(PDEVICE_OBJECT DeviceObject)
{
    CM_RESOURCE_LIST resources;
    BOOLEAN conflict;

    RtlZeroMemory(&resources, sizeof(resources));
    /* The size covers the count alone: an empty list. */
    IoReportResourceUsage(NULL, DeviceObject->DriverObject, NULL, 0, DeviceObject, &resources,
                          sizeof(resources.Count), FALSE, &conflict);
}

#include "zarn.h"

NTSTATUS ZarnReportClaim(PDRIVER_OBJECT DriverObject, ULONG Base)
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

    status = IoReportResourceUsage(NULL, DriverObject, &resources, sizeof(resources), NULL, NULL, 0,
                                   FALSE, &conflict);
    if (NT_SUCCESS(status) && conflict)
        status = STATUS_DEVICE_CONFIGURATION_ERROR;
    return status;
}

VOID ZarnWithdrawClaim(PDRIVER_OBJECT DriverObject)
{
    CM_RESOURCE_LIST resources;
    BOOLEAN conflict;

    RtlZeroMemory(&resources, sizeof(resources));
    /* The size covers the count alone: an empty list. */
    IoReportResourceUsage(NULL, DriverObject, &resources, sizeof(resources.Count), NULL, NULL, 0, FALSE,
                          &conflict);
}

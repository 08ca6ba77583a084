/* A careless driver for testing the kernel's report of what drivers leave behind: it sets up a
 * device, an alias, a claim, a pool block and a mapping and never takes them down. Without a board in
 * slot 0 its load fails, leaving the same behind. */
#include <ntddk.h>

#define EXPORT __attribute__((visibility("default")))
#define LEAK_TAG ((ULONG)'L' | ((ULONG)'e' << 8) | ((ULONG)'a' << 16) | ((ULONG)'k' << 24))

static WCHAR deviceText[] = u"\\Device\\Leaky";
static WCHAR aliasText[] = u"\\DosDevices\\Leaky";

EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    UNICODE_STRING device = {sizeof(deviceText) - 2, sizeof(deviceText), deviceText};
    UNICODE_STRING alias = {sizeof(aliasText) - 2, sizeof(aliasText), aliasText};
    CM_RESOURCE_LIST claim;
    BOOLEAN conflict;
    PDEVICE_OBJECT created;
    PHYSICAL_ADDRESS window;
    UCHAR pos[6];

    (void)RegistryPath;
    IoCreateDevice(DriverObject, 8, &device, 0x22, 0, FALSE, &created);
    IoCreateSymbolicLink(&alias, &device);
    ExAllocatePoolWithTag(NonPagedPool, 24, LEAK_TAG);
    RtlZeroMemory(&claim, sizeof(claim));
    claim.Count = 1;
    claim.List[0].PartialResourceList.Count = 1;
    claim.List[0].PartialResourceList.PartialDescriptors[0].Type = CmResourceTypePort;
    claim.List[0].PartialResourceList.PartialDescriptors[0].u.Port.Start.QuadPart = 0x700;
    claim.List[0].PartialResourceList.PartialDescriptors[0].u.Port.Length = 8;
    IoReportResourceUsage(NULL, DriverObject, &claim, sizeof(claim), NULL, NULL, 0, FALSE, &conflict);
    window.QuadPart = 0xD0000;
    MmMapIoSpace(window, 16, MmNonCached);
    if (HalGetBusData(Pos, 0, 0, pos, sizeof(pos)) < sizeof(pos))
        return STATUS_DEVICE_DOES_NOT_EXIST;
    return STATUS_SUCCESS;
}

// Resource claims: one list for a driver and one for each of its devices, each replaced by the
// report that names it; a range that overlaps any other list's is a conflict and is not recorded.
#include "kernel_state.h"

#include <ntsim/faults.h>

#include <cstddef>
#include <cstring>
#include <optional>

using namespace ntsim::kernel::detail;

static_assert(sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR) == 16);
static_assert(sizeof(CM_PARTIAL_RESOURCE_LIST) == 24);
static_assert(sizeof(CM_FULL_RESOURCE_DESCRIPTOR) == 32);
static_assert(sizeof(CM_RESOURCE_LIST) == 36);

namespace {

template <typename T> T ReadAt(const unsigned char *bytes)
{
    T value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

// Reads the ranges of a resource list of `size` bytes, never past its end.
std::optional<std::vector<ClaimedRange>> ReadResourceList(const CM_RESOURCE_LIST *list, ULONG size)
{
    if (list == nullptr || size < sizeof(ULONG))
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(list);
    std::vector<ClaimedRange> ranges;
    size_t offset = sizeof(ULONG);
    ULONG fullCount = ReadAt<ULONG>(bytes);
    constexpr size_t fullHeader = offsetof(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList) +
                                  offsetof(CM_PARTIAL_RESOURCE_LIST, PartialDescriptors);
    for (ULONG full = 0; full < fullCount; ++full) {
        if (size - offset < fullHeader)
            return std::nullopt;
        ULONG partialCount = ReadAt<ULONG>(
            bytes + offset + offsetof(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList) +
            offsetof(CM_PARTIAL_RESOURCE_LIST, Count));
        offset += fullHeader;
        if ((size - offset) / sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR) < partialCount)
            return std::nullopt;
        for (ULONG i = 0; i < partialCount; ++i) {
            auto descriptor = ReadAt<CM_PARTIAL_RESOURCE_DESCRIPTOR>(bytes + offset);
            offset += sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
            if (descriptor.Type == CmResourceTypePort || descriptor.Type == CmResourceTypeMemory)
                ranges.push_back({descriptor.Type, descriptor.ShareDisposition,
                                  static_cast<uint64_t>(descriptor.u.Port.Start.QuadPart),
                                  descriptor.u.Port.Length});
        }
    }
    return ranges;
}

bool Overlap(const ClaimedRange &a, const ClaimedRange &b)
{
    if (a.type != b.type || a.length == 0 || b.length == 0)
        return false;
    if (a.share == CmResourceShareShared && b.share == CmResourceShareShared)
        return false;
    return a.start < b.start + b.length && b.start < a.start + a.length;
}

bool ConflictsWithOthers(const KernelState &kernel, const void *owner,
                         const std::vector<ClaimedRange> &ranges)
{
    for (const ClaimedRange &range : ranges) {
        for (const ClaimedRange &taken : kernel.machineRanges)
            if (Overlap(range, taken))
                return true;
        for (const auto &[other, list] : kernel.claims)
            if (other != owner)
                for (const ClaimedRange &taken : list.ranges)
                    if (Overlap(range, taken))
                        return true;
    }
    return false;
}

std::string DriverName(const DRIVER_OBJECT *driver)
{
    if (driver == nullptr || driver->DriverName.Buffer == nullptr)
        return "(unnamed driver)";
    return ToAnsi(std::u16string_view(driver->DriverName.Buffer, driver->DriverName.Length / 2));
}

} // namespace

extern "C" NTSTATUS NTAPI IoReportResourceUsage(PUNICODE_STRING, PDRIVER_OBJECT DriverObject,
                                                PCM_RESOURCE_LIST DriverList, ULONG DriverListSize,
                                                PDEVICE_OBJECT DeviceObject,
                                                PCM_RESOURCE_LIST DeviceList, ULONG DeviceListSize,
                                                BOOLEAN OverrideConflict, PBOOLEAN ConflictDetected)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::IoReportResourceUsage))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (ConflictDetected == nullptr || DriverObject == nullptr)
        return STATUS_INVALID_PARAMETER;
    *ConflictDetected = FALSE;

    struct Report {
        const void *owner;
        const DEVICE_OBJECT *device; // null for the driver's own list
        std::vector<ClaimedRange> ranges;
    };
    std::vector<Report> reports;
    if (DriverList != nullptr) {
        auto ranges = ReadResourceList(DriverList, DriverListSize);
        if (!ranges)
            return STATUS_INVALID_PARAMETER;
        reports.push_back({DriverObject, nullptr, std::move(*ranges)});
    }
    if (DeviceObject != nullptr && DeviceList != nullptr) {
        auto ranges = ReadResourceList(DeviceList, DeviceListSize);
        if (!ranges)
            return STATUS_INVALID_PARAMETER;
        reports.push_back({DeviceObject, DeviceObject, std::move(*ranges)});
    }
    if (reports.empty())
        return STATUS_INVALID_PARAMETER;

    KernelState &kernel = Kernel();
    std::lock_guard guard(kernel.lock);
    std::string deviceName;
    for (const Report &report : reports) {
        if (report.device == nullptr)
            continue;
        // Only a device of this driver that is not yet deleted has a list of its own.
        auto found = kernel.devices.find(report.device);
        if (found == kernel.devices.end() || report.device->DriverObject != DriverObject)
            return STATUS_INVALID_PARAMETER;
        deviceName = found->second->name;
    }
    for (const Report &report : reports)
        if (ConflictsWithOthers(kernel, report.owner, report.ranges))
            *ConflictDetected = TRUE;
    if (*ConflictDetected && !OverrideConflict)
        return STATUS_SUCCESS;
    for (Report &report : reports) {
        if (report.ranges.empty())
            kernel.claims.erase(report.owner);
        else
            kernel.claims[report.owner] = ClaimList{DriverName(DriverObject),
                                                    report.device ? deviceName : std::string(),
                                                    std::move(report.ranges)};
    }
    return STATUS_SUCCESS;
}

// Device objects and the symbolic links that name them.
#include "bugcheck.h"
#include "kernel_state.h"

#include <ntsim/faults.h>


using namespace ntsim::kernel::detail;

namespace {

constexpr CSHORT kDeviceObjectType = 3;

} // namespace

extern "C" NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                         PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                                         ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                                         PDEVICE_OBJECT *DeviceObject)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::IoCreateDevice))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (DriverObject == nullptr || DeviceObject == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::string name;
    if (DeviceName != nullptr && !ReadCountedName(DeviceName, name))
        return STATUS_OBJECT_NAME_INVALID;
    name = CanonicalName(name);

    auto device = std::make_shared<KernelDevice>();
    device->name = name;
    if (DriverObject->DriverName.Buffer != nullptr)
        device->driverName = ToAnsi(std::u16string_view(DriverObject->DriverName.Buffer,
                                                        DriverObject->DriverName.Length / 2));
    if (DeviceExtensionSize > 0)
        device->extension = std::make_unique<std::byte[]>(DeviceExtensionSize); // zero-filled
    device->exclusive = Exclusive != FALSE;
    DEVICE_OBJECT &object = device->object;
    object.Type = kDeviceObjectType;
    object.Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
    object.DriverObject = DriverObject;
    object.DeviceExtension = device->extension.get();
    object.DeviceType = DeviceType;
    object.Characteristics = DeviceCharacteristics;
    object.Flags = Exclusive ? DO_EXCLUSIVE : 0;

    KernelState &kernel = Kernel();
    std::lock_guard guard(kernel.lock);
    if (!name.empty()) {
        auto [entry, inserted] = kernel.names.try_emplace(FoldName(name));
        if (!inserted)
            return STATUS_OBJECT_NAME_COLLISION;
        entry->second = NamedObject{name, device, {}};
    }
    object.NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = &object;
    kernel.devices.emplace(&object, device);
    *DeviceObject = &object;
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    KernelState &kernel = Kernel();
    std::lock_guard guard(kernel.lock);
    auto found = kernel.devices.find(DeviceObject);
    if (found == kernel.devices.end())
        BugCheck("IoDeleteDevice of an object that is not a live device (%p)",
                 static_cast<void *>(DeviceObject));
    std::shared_ptr<KernelDevice> device = found->second;
    for (PDEVICE_OBJECT *link = &DeviceObject->DriverObject->DeviceObject; *link != nullptr;
         link = &(*link)->NextDevice) {
        if (*link == DeviceObject) {
            *link = DeviceObject->NextDevice;
            break;
        }
    }
    DeviceObject->NextDevice = nullptr;
    if (!device->name.empty()) {
        auto named = kernel.names.find(FoldName(device->name));
        if (named != kernel.names.end() && named->second.device == device)
            kernel.names.erase(named);
    }
    // Files still open on it keep the object alive but can no longer reach its driver.
    device->deleted = true;
    kernel.devices.erase(found);
}

extern "C" NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName,
                                               PUNICODE_STRING DeviceName)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::IoCreateSymbolicLink))
        return STATUS_INSUFFICIENT_RESOURCES;
    std::string link, target;
    if (!ReadCountedName(SymbolicLinkName, link) || !ReadCountedName(DeviceName, target))
        return STATUS_OBJECT_NAME_INVALID;
    link = CanonicalName(link);
    KernelState &kernel = Kernel();
    std::lock_guard guard(kernel.lock);
    auto [entry, inserted] = kernel.names.try_emplace(FoldName(link));
    if (!inserted)
        return STATUS_OBJECT_NAME_COLLISION;
    entry->second = NamedObject{link, nullptr, CanonicalName(target)};
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::IoDeleteSymbolicLink))
        return STATUS_INSUFFICIENT_RESOURCES;
    std::string link;
    if (!ReadCountedName(SymbolicLinkName, link))
        return STATUS_OBJECT_NAME_INVALID;
    KernelState &kernel = Kernel();
    std::lock_guard guard(kernel.lock);
    auto found = kernel.names.find(FoldName(CanonicalName(link)));
    if (found == kernel.names.end() || found->second.device)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    kernel.names.erase(found);
    return STATUS_SUCCESS;
}

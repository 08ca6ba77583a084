// The I/O manager behind the system-call surface: opening names, device control, closing.
// A request holds the kernel's lock only to find its file; the driver always runs without it.
#include "buffered_transfer.h"
#include "kernel_state.h"

#include <ntsim/syscall.h>

#include <cstdio>
#include <cstdlib>

using namespace ntsim::kernel::detail;

namespace {

constexpr CSHORT kIrpType = 6;

// The packet as the kernel keeps it: the driver sees the IRP, the kernel also knows whether
// the driver completed it.
struct KernelIrp {
    IRP irp;
    IO_STACK_LOCATION stack;
    bool completed;
};
static_assert(offsetof(KernelIrp, irp) == 0);

struct RequestResult {
    NTSTATUS status;
    ULONG_PTR information;
};

RequestResult CallDriver(KernelDevice &device, FileObject &file, UCHAR majorFunction,
                         void *systemBuffer, ULONG inputLength, ULONG outputLength, ULONG code)
{
    PDRIVER_DISPATCH dispatch = device.object.DriverObject->MajorFunction[majorFunction];
    if (dispatch == nullptr)
        return {STATUS_INVALID_DEVICE_REQUEST, 0};
    KernelIrp packet{};
    packet.irp.Type = kIrpType;
    packet.irp.Size = sizeof(IRP);
    packet.irp.StackCount = 1;
    packet.irp.CurrentLocation = 1;
    packet.irp.AssociatedIrp.SystemBuffer = systemBuffer;
    packet.irp.Tail.Overlay.CurrentStackLocation = &packet.stack;
    packet.stack.MajorFunction = majorFunction;
    packet.stack.DeviceObject = &device.object;
    packet.stack.FileObject = reinterpret_cast<PFILE_OBJECT>(&file);
    if (majorFunction == IRP_MJ_CREATE) {
        packet.stack.Parameters.Create.DesiredAccess = file.grantedAccess;
    } else if (majorFunction == IRP_MJ_DEVICE_CONTROL) {
        packet.stack.Parameters.DeviceIoControl.OutputBufferLength = outputLength;
        packet.stack.Parameters.DeviceIoControl.InputBufferLength = inputLength;
        packet.stack.Parameters.DeviceIoControl.IoControlCode = code;
    }
    NTSTATUS returned = dispatch(&device.object, &packet.irp);
    if (!packet.completed)
        // A routine that forgets to complete its request still answers with what it returned.
        return {returned, 0};
    return {packet.irp.IoStatus.Status, packet.irp.IoStatus.Information};
}

ACCESS_MASK GrantedAccess(uint32_t desired)
{
    ACCESS_MASK granted = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (desired & (GENERIC_READ | GENERIC_ALL))
        granted |= FILE_READ_DATA;
    if (desired & (GENERIC_WRITE | GENERIC_ALL))
        granted |= FILE_WRITE_DATA;
    return granted;
}

std::shared_ptr<FileObject> FindFile(uint64_t handle)
{
    KernelState &kernel = Kernel();
    std::lock_guard guard(kernel.lock);
    auto found = kernel.files.find(handle);
    return found == kernel.files.end() ? nullptr : found->second;
}

} // namespace

extern "C" VOID NTAPI IofCompleteRequest(PIRP Irp, CCHAR)
{
    auto *packet = reinterpret_cast<KernelIrp *>(Irp);
    if (Irp == nullptr || packet->completed) {
        fprintf(stderr, "ntsim: MULTIPLE_IRP_COMPLETE_REQUESTS (%p)\n", static_cast<void *>(Irp));
        abort();
    }
    packet->completed = true;
}

extern "C" int32_t NtSimOpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle)
{
    if (ntPath == nullptr || fileHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *fileHandle = 0;
    if (ntPath[0] != '\\')
        return STATUS_OBJECT_NAME_INVALID;
    if (!EnsureBooted())
        return STATUS_UNSUCCESSFUL;

    auto file = std::make_shared<FileObject>();
    file->grantedAccess = GrantedAccess(desiredAccess);
    KernelState &kernel = Kernel();
    {
        std::lock_guard guard(kernel.lock);
        const NamedObject *object = ResolveName(kernel, ntPath);
        if (object == nullptr)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        if (object->device->exclusive && object->device->openFiles > 0)
            return STATUS_ACCESS_DENIED;
        file->device = object->device;
        ++file->device->openFiles;
    }
    RequestResult created = CallDriver(*file->device, *file, IRP_MJ_CREATE, nullptr, 0, 0, 0);
    std::lock_guard guard(kernel.lock);
    if (!NT_SUCCESS(created.status)) {
        --file->device->openFiles;
        return created.status;
    }
    uint64_t handle = kernel.nextHandle;
    kernel.nextHandle += 4;
    kernel.files.emplace(handle, std::move(file));
    *fileHandle = handle;
    return STATUS_SUCCESS;
}

extern "C" int32_t NtSimDeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode,
                                            const void *inputBuffer, uint32_t inputLength,
                                            void *outputBuffer, uint32_t outputLength,
                                            uint32_t *bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    std::shared_ptr<FileObject> file = FindFile(fileHandle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    if (file->device->deleted)
        return STATUS_NO_SUCH_DEVICE;
    ULONG required = ACCESS_FROM_CTL_CODE(ioControlCode);
    if ((required & FILE_READ_ACCESS && !(file->grantedAccess & FILE_READ_DATA)) ||
        (required & FILE_WRITE_ACCESS && !(file->grantedAccess & FILE_WRITE_DATA)))
        return STATUS_ACCESS_DENIED;
    if (METHOD_FROM_CTL_CODE(ioControlCode) != METHOD_BUFFERED)
        return STATUS_NOT_IMPLEMENTED; // this kernel moves data by the buffered method alone
    if ((inputLength > 0 && inputBuffer == nullptr) || (outputLength > 0 && outputBuffer == nullptr))
        return STATUS_INVALID_USER_BUFFER;

    SystemBuffer buffer;
    if (!buffer.Prepare(inputBuffer, inputLength, outputLength))
        return STATUS_INSUFFICIENT_RESOURCES;
    RequestResult result = CallDriver(*file->device, *file, IRP_MJ_DEVICE_CONTROL, buffer.Data(),
                                      inputLength, outputLength, ioControlCode);
    if (NT_SUCCESS(result.status)) {
        uint32_t copied = buffer.CopyBack(outputBuffer, outputLength, result.information);
        if (bytesReturned != nullptr)
            *bytesReturned = copied;
    }
    return result.status;
}

extern "C" int32_t NtSimClose(uint64_t fileHandle)
{
    std::shared_ptr<FileObject> file;
    {
        KernelState &kernel = Kernel();
        std::lock_guard guard(kernel.lock);
        auto found = kernel.files.find(fileHandle);
        if (found == kernel.files.end())
            return STATUS_INVALID_HANDLE;
        file = std::move(found->second);
        kernel.files.erase(found);
    }
    if (!file->device->deleted)
        CallDriver(*file->device, *file, IRP_MJ_CLOSE, nullptr, 0, 0, 0);
    --file->device->openFiles;
    return STATUS_SUCCESS;
}

namespace ntsim::kernel::detail {

void CloseAllFiles()
{
    std::unordered_map<uint64_t, std::shared_ptr<FileObject>> files;
    {
        KernelState &kernel = Kernel();
        std::lock_guard guard(kernel.lock);
        files.swap(kernel.files);
    }
    for (auto &[handle, file] : files) {
        if (!file->device->deleted)
            CallDriver(*file->device, *file, IRP_MJ_CLOSE, nullptr, 0, 0, 0);
        --file->device->openFiles;
    }
}

} // namespace ntsim::kernel::detail

namespace ntsim::kernel {

size_t OpenHandles()
{
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    return kernel.files.size();
}

} // namespace ntsim::kernel

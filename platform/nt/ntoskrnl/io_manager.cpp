// The I/O manager: the system calls of a client (open a name, device control, close) made into
// request packets for drivers. A call holds the kernel's lock only to find its file; the driver
// always runs without it. Every call passes the kernel's gate for as long as it runs.
#include "device_control.h"
#include "irp_dispatch.h"
#include "kernel_state.h"

namespace ntsim::kernel {
namespace {

using detail::FileObject;
using detail::GatePass;
using detail::KernelState;

// Devices here carry no security of their own: the most a caller may have is every right.
ACCESS_MASK GrantedAccess(ACCESS_MASK desired)
{
    ACCESS_MASK granted =
        desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (desired & (GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED))
        granted |= FILE_READ_DATA;
    if (desired & (GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED))
        granted |= FILE_WRITE_DATA;
    return granted;
}

} // namespace

NTSTATUS OpenFile(ClientId client, const char *ntPath, ACCESS_MASK desiredAccess, uint64_t *fileHandle)
{
    if (ntPath == nullptr || fileHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *fileHandle = 0;
    if (ntPath[0] != '\\')
        return STATUS_OBJECT_NAME_INVALID;
    KernelState &kernel = detail::Kernel();
    GatePass pass(kernel.requests);
    if (!pass.Admitted())
        return STATUS_SYSTEM_SHUTDOWN;

    std::shared_ptr<FileObject> file;
    {
        std::lock_guard guard(kernel.lock);
        const detail::NamedObject *object = detail::ResolveName(kernel, ntPath);
        if (object == nullptr)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        if (object->device->exclusive && object->device->openFiles > 0)
            return STATUS_ACCESS_DENIED;
        file = detail::NewFile(client, object->device, GrantedAccess(desiredAccess));
    }
    detail::RequestResult created =
        detail::CallDriver(*file->device, *file, {.majorFunction = IRP_MJ_CREATE});
    if (!NT_SUCCESS(created.status))
        return created.status;
    file->created = true;
    std::lock_guard guard(kernel.lock);
    uint64_t handle = kernel.nextHandle;
    kernel.nextHandle += 4;
    kernel.files.Insert(handle, std::move(file));
    *fileHandle = handle;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceIoControlFile(ClientId client, uint64_t fileHandle, ULONG ioControlCode,
                             const void *inputBuffer, ULONG inputLength, void *outputBuffer,
                             ULONG outputLength, ULONG *bytesReturned, BufferOwner buffers)
{
    return detail::DeviceControl(client, fileHandle, ioControlCode, inputBuffer, inputLength, outputBuffer,
                                 outputLength, bytesReturned, buffers);
}

NTSTATUS CloseFile(ClientId client, uint64_t fileHandle)
{
    KernelState &kernel = detail::Kernel();
    GatePass pass(kernel.requests);
    if (!pass.Admitted())
        return detail::Refusal(pass);
    std::shared_ptr<FileObject> file;
    {
        std::lock_guard guard(kernel.lock);
        file = kernel.files.Take(fileHandle, client);
        if (!file)
            return STATUS_INVALID_HANDLE;
    }
    return STATUS_SUCCESS; // the driver sees the close as `file` goes, unless a request still holds it
}

} // namespace ntsim::kernel

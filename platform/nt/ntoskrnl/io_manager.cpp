// The I/O manager: the system calls of a client (open a name, device control, close) made into
// request packets for drivers. A call holds the kernel's lock only to find its file; the driver
// always runs without it. Every call passes the kernel's gate for as long as it runs.
#include "irp_dispatch.h"
#include "kernel_state.h"
#include "transfer.h"

namespace ntsim::kernel {
namespace {

using detail::FileObject;
using detail::GatePass;
using detail::KernelPhase;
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

// A call on a handle that a kernel which is down never handed out, or one that is stopping.
NTSTATUS Refusal(const GatePass &pass)
{
    return pass.RefusedIn() == KernelPhase::Down ? STATUS_INVALID_HANDLE : STATUS_SYSTEM_SHUTDOWN;
}

std::shared_ptr<FileObject> FindFile(ClientId client, uint64_t handle)
{
    return detail::Kernel().files.Find(handle, client);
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
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    GatePass pass(detail::Kernel().requests);
    if (!pass.Admitted())
        return Refusal(pass);
    std::shared_ptr<FileObject> file = FindFile(client, fileHandle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    if (file->device->deleted)
        return STATUS_NO_SUCH_DEVICE;
    ULONG required = ACCESS_FROM_CTL_CODE(ioControlCode);
    if ((required & FILE_READ_ACCESS && !(file->grantedAccess & FILE_READ_DATA)) ||
        (required & FILE_WRITE_ACCESS && !(file->grantedAccess & FILE_WRITE_DATA)))
        return STATUS_ACCESS_DENIED;
    detail::Transfer transfer(ioControlCode, buffers);
    // The buffers of METHOD_NEITHER are the driver's to check.
    if (((inputLength > 0 && inputBuffer == nullptr) || (outputLength > 0 && outputBuffer == nullptr)) &&
        transfer.Method().copiesInput)
        return STATUS_INVALID_USER_BUFFER;

    NTSTATUS prepared = transfer.Prepare(inputBuffer, inputLength, outputBuffer, outputLength);
    if (prepared != STATUS_SUCCESS)
        return prepared;
    detail::DriverRequest request{.majorFunction = IRP_MJ_DEVICE_CONTROL,
                                  .ioControlCode = ioControlCode,
                                  .inputLength = inputLength,
                                  .outputLength = outputLength};
    transfer.Describe(request);
    detail::RequestResult result = detail::CallDriver(*file->device, *file, request);
    ULONG returned = transfer.Complete(result.status, result.information);
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    return result.status;
}

NTSTATUS CloseFile(ClientId client, uint64_t fileHandle)
{
    KernelState &kernel = detail::Kernel();
    GatePass pass(kernel.requests);
    if (!pass.Admitted())
        return Refusal(pass);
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

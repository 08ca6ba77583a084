// A device control, from the handle to the driver and back: the I/O manager's path for every
// client. Inline, so that the embedded kernel's system call runs as one function from its
// boundary to the driver; kernel::DeviceIoControlFile serves the host with the same.
#pragma once

#include "irp_dispatch.h"
#include "kernel_state.h"
#include "transfer.h"

#include <ntsim/kernel.h>

namespace ntsim::kernel::detail {

// A call on a handle that a kernel which is down never handed out, or one that is stopping.
inline NTSTATUS Refusal(const GatePass &pass)
{
    return pass.RefusedIn() == KernelPhase::Down ? STATUS_INVALID_HANDLE : STATUS_SYSTEM_SHUTDOWN;
}

// kernel::DeviceIoControlFile, as kernel.h says.
[[gnu::always_inline]] inline NTSTATUS DeviceControl(ClientId client, uint64_t fileHandle, ULONG ioControlCode,
                                                     const void *inputBuffer, ULONG inputLength,
                                                     void *outputBuffer, ULONG outputLength,
                                                     ULONG *bytesReturned, BufferOwner buffers)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    KernelState &kernel = Kernel();
    GatePass pass(kernel.requests);
    if (!pass.Admitted())
        return Refusal(pass);
    std::shared_ptr<FileObject> file = kernel.files.Find(fileHandle, client);
    if (!file)
        return STATUS_INVALID_HANDLE;
    if (file->device->deleted)
        return STATUS_NO_SUCH_DEVICE;
    ULONG required = ACCESS_FROM_CTL_CODE(ioControlCode);
    if ((required & FILE_READ_ACCESS && !(file->grantedAccess & FILE_READ_DATA)) ||
        (required & FILE_WRITE_ACCESS && !(file->grantedAccess & FILE_WRITE_DATA)))
        return STATUS_ACCESS_DENIED;
    Transfer transfer(ioControlCode, buffers);
    // The buffers of METHOD_NEITHER are the driver's to check.
    if (((inputLength > 0 && inputBuffer == nullptr) || (outputLength > 0 && outputBuffer == nullptr)) &&
        transfer.Method().copiesInput)
        return STATUS_INVALID_USER_BUFFER;

    NTSTATUS prepared = transfer.Prepare(inputBuffer, inputLength, outputBuffer, outputLength);
    if (prepared != STATUS_SUCCESS)
        return prepared;
    DriverRequest request{.majorFunction = IRP_MJ_DEVICE_CONTROL,
                          .ioControlCode = ioControlCode,
                          .inputLength = inputLength,
                          .outputLength = outputLength};
    transfer.Describe(request);
    RequestResult result = CallDriver(*file->device, *file, request);
    ULONG returned = transfer.Complete(result.status, result.information);
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    return result.status;
}

} // namespace ntsim::kernel::detail

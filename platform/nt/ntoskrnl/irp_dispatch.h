// Sending a driver one request packet and learning how it ended.
#pragma once

#include "kernel_state.h"

namespace ntsim::kernel::detail {

// What a request carries besides its major function; for a device control, its code, lengths
// and the buffers as its transfer method gives them.
struct DriverRequest {
    UCHAR majorFunction = IRP_MJ_CREATE;
    ULONG ioControlCode = 0;
    ULONG inputLength = 0;
    ULONG outputLength = 0;
    void *systemBuffer = nullptr;
    PMDL mdl = nullptr;
    void *type3InputBuffer = nullptr;
    void *userBuffer = nullptr;
};

struct RequestResult {
    NTSTATUS status;
    ULONG_PTR information;
};

// Builds the packet, calls the device's dispatch routine for it and waits for it to complete.
// A device whose driver has no routine for the function answers STATUS_INVALID_DEVICE_REQUEST.
RequestResult CallDriver(KernelDevice &device, FileObject &file, const DriverRequest &request);

} // namespace ntsim::kernel::detail

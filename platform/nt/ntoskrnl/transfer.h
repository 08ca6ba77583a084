// How a device control's buffers reach the driver, by the transfer method its code names, and
// what comes back to the caller once the driver has completed it.
#pragma once

#include "buffered_transfer.h"
#include "irp_dispatch.h"

#include <ntsim/transfer_method.h>

namespace ntsim::kernel::detail {

class Transfer {
public:
    // METHOD_BUFFERED: one system buffer for both ways. The direct methods: a system buffer for
    // the input, and the output described by an MDL. METHOD_NEITHER: the caller's buffers as
    // they are. False when a system buffer cannot be had.
    bool Prepare(ULONG ioControlCode, const void *input, ULONG inputLength, void *output,
                 ULONG outputLength);

    // Puts the buffers into the request where the method puts them.
    void Describe(DriverRequest &request);

    // After the driver: the buffered copy back, and the count of bytes returned; a request that
    // failed returns none.
    ULONG Complete(NTSTATUS status, ULONG_PTR information);

private:
    const TransferMethod *method_ = &kTransferMethods[METHOD_BUFFERED];
    const void *input_ = nullptr;
    void *output_ = nullptr;
    ULONG outputLength_ = 0;
    SystemBuffer system_;
    MDL mdl_{};
};

} // namespace ntsim::kernel::detail

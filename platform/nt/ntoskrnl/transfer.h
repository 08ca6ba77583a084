// How a device control's buffers reach the driver, by the transfer method its code names, and
// what comes back to the caller once the driver has completed it.
#pragma once

#include "buffered_transfer.h"
#include "irp_dispatch.h"

#include <ntsim/caller_buffers.h>
#include <ntsim/kernel.h>
#include <ntsim/transfer_method.h>

#include <optional>

namespace ntsim::kernel::detail {

class Transfer {
public:
    Transfer(ULONG ioControlCode, BufferOwner owner)
        : method_(&TransferMethodOf(ioControlCode)), ioControlCode_(ioControlCode), owner_(owner)
    {
    }

    const TransferMethod &Method() const { return *method_; }

    // METHOD_BUFFERED: one system buffer for both ways, filled straight from the caller's input.
    // The direct methods: a system buffer for the input, and the output described by an MDL.
    // METHOD_NEITHER: the caller's buffers as they are. STATUS_INSUFFICIENT_RESOURCES when a
    // system buffer cannot be had; STATUS_ACCESS_VIOLATION when a caller's buffer is not its
    // memory for its whole length.
    NTSTATUS Prepare(const void *input, ULONG inputLength, void *output, ULONG outputLength);

    // Puts the buffers into the request where the method puts them.
    void Describe(DriverRequest &request);

    // After the driver: the copy back, and the count of bytes returned; a request that failed
    // returns none. A caller's output that went away meanwhile makes `status`
    // STATUS_ACCESS_VIOLATION, with nothing returned.
    ULONG Complete(NTSTATUS &status, ULONG_PTR information);

private:
    const TransferMethod *method_;
    ULONG ioControlCode_;
    BufferOwner owner_;
    const void *input_ = nullptr;
    void *output_ = nullptr;
    ULONG outputLength_ = 0;
    SystemBuffer system_;
    MDL mdl_{};
    // A caller's buffers of a direct method, taken through the probes: the driver is handed the
    // caller's output itself, so it works on a copy of it, and what it changes goes back.
    std::optional<CallerBuffers> direct_;
};

} // namespace ntsim::kernel::detail

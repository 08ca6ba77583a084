// How a device control's buffers reach the driver, by the transfer method its code names, and
// what comes back to the caller once the driver has completed it. The buffered method, which
// every request of this system uses, is inline.
#pragma once

#include "buffered_transfer.h"
#include "irp_dispatch.h"

#include <ntsim/caller_buffers.h>
#include <ntsim/kernel.h>
#include <ntsim/probe.h>
#include <ntsim/transfer_method.h>

#include <memory>

namespace ntsim::kernel::detail {

class Transfer {
public:
    // Made in the frame of the call whose caller's buffers it takes: the caller's live stack
    // is the part above it.
    [[gnu::always_inline]] Transfer(ULONG ioControlCode, BufferOwner owner)
        : method_(&TransferMethodOf(ioControlCode)), ioControlCode_(ioControlCode), owner_(owner),
          outputOwner_(owner), stack_(probe::LiveStack::Here())
    {
    }

    const TransferMethod &Method() const { return *method_; }

    // METHOD_BUFFERED: one system buffer for both ways, filled straight from the caller's input.
    // The direct methods: a system buffer for the input, and the output described by an MDL.
    // METHOD_NEITHER: the caller's buffers as they are. STATUS_INSUFFICIENT_RESOURCES when a
    // system buffer cannot be had; STATUS_ACCESS_VIOLATION when a caller's buffer is not its
    // memory for its whole length.
    NTSTATUS Prepare(const void *input, ULONG inputLength, void *output, ULONG outputLength)
    {
        input_ = input;
        output_ = output;
        outputLength_ = outputLength;
        if (!method_->outputInSystemBuffer)
            return PrepareUnbuffered(inputLength);
        NTSTATUS prepared = system_.Prepare(input, inputLength, outputLength, owner_, stack_);
        if (prepared != STATUS_SUCCESS)
            return prepared;
        // The output is written only after the driver: learn now whether it can be. An output on
        // the caller's live stack stays there until the call returns: it is then written as the
        // kernel's own.
        if (owner_ == BufferOwner::Caller && outputLength > 0) {
            if (stack_.Holds(output, outputLength))
                outputOwner_ = BufferOwner::Kernel;
            else if (!NtSimProbeForWrite(output, outputLength))
                return STATUS_ACCESS_VIOLATION;
        }
        return STATUS_SUCCESS;
    }

    // Puts the buffers into the request where the method puts them.
    void Describe(DriverRequest &request)
    {
        if (!method_->copiesInput) {
            request.type3InputBuffer = const_cast<void *>(input_);
            request.userBuffer = output_;
            return;
        }
        request.systemBuffer = system_.Data();
        if (method_->outputByMdl)
            request.mdl = outputLength_ > 0 ? &mdl_ : nullptr;
    }

    // After the driver: the copy back, and the count of bytes returned; a request that failed
    // returns none. A caller's output that went away meanwhile makes `status`
    // STATUS_ACCESS_VIOLATION, with nothing returned.
    ULONG Complete(NTSTATUS &status, ULONG_PTR information)
    {
        if (!method_->outputInSystemBuffer)
            return CompleteUnbuffered(status, information);
        ULONG returned = 0;
        if (!system_.CopyBack(output_, outputLength_, status, information, outputOwner_, stack_, returned))
            status = STATUS_ACCESS_VIOLATION;
        return returned;
    }

private:
    // The direct methods and METHOD_NEITHER.
    NTSTATUS PrepareUnbuffered(ULONG inputLength);
    ULONG CompleteUnbuffered(NTSTATUS &status, ULONG_PTR information);

    const TransferMethod *method_;
    ULONG ioControlCode_;
    BufferOwner owner_;
    BufferOwner outputOwner_; // who may write the buffered output
    const void *input_ = nullptr;
    void *output_ = nullptr;
    ULONG outputLength_ = 0;
    probe::LiveStack stack_;
    SystemBuffer system_;
    MDL mdl_; // set up for a direct method's output alone
    // A caller's buffers of a direct method, taken through the probes: the driver is handed the
    // caller's output itself, so it works on a copy of it, and what it changes goes back. Off the
    // stack of every other request.
    std::unique_ptr<CallerBuffers> direct_;
};

} // namespace ntsim::kernel::detail

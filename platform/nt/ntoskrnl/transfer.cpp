#include "transfer.h"

#include <cstdint>
#include <new>

namespace ntsim::kernel::detail {

NTSTATUS Transfer::PrepareUnbuffered(ULONG inputLength)
{
    // METHOD_NEITHER's buffers are the driver's to probe.
    if (!method_->copiesInput)
        return STATUS_SUCCESS;
    BufferOwner systemOwner = owner_;
    if (owner_ == BufferOwner::Caller) {
        direct_.reset(new (std::nothrow) CallerBuffers);
        if (!direct_)
            return STATUS_INSUFFICIENT_RESOURCES;
        NTSTATUS taken = direct_->Take(ioControlCode_, input_, inputLength, output_, outputLength_);
        if (taken != STATUS_SUCCESS)
            return taken;
        input_ = direct_->Input();
        output_ = direct_->Output();
        systemOwner = BufferOwner::Kernel;
    }
    if (outputLength_ > 0) {
        const auto address = reinterpret_cast<uintptr_t>(output_);
        mdl_ = MDL{};
        mdl_.Size = sizeof(MDL);
        mdl_.MdlFlags = MDL_MAPPED_TO_SYSTEM_VA;
        mdl_.StartVa = reinterpret_cast<PVOID>(address & ~uintptr_t{PAGE_SIZE - 1});
        mdl_.ByteOffset = static_cast<ULONG>(address & (PAGE_SIZE - 1));
        mdl_.ByteCount = outputLength_;
        mdl_.MappedSystemVa = output_;
    }
    return system_.Prepare(input_, inputLength, 0, systemOwner, stack_);
}

ULONG Transfer::CompleteUnbuffered(NTSTATUS &status, ULONG_PTR information)
{
    // The drivers of these methods wrote where the caller's output is.
    ULONG returned = BytesReturned(status, information, outputLength_);
    if (direct_ && !direct_->GiveBack(status, returned)) {
        status = STATUS_ACCESS_VIOLATION;
        returned = 0;
    }
    return returned;
}

} // namespace ntsim::kernel::detail

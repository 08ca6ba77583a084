#include "transfer.h"

#include <ntsim/probe.h>

#include <algorithm>
#include <cstdint>

namespace ntsim::kernel::detail {

NTSTATUS Transfer::Prepare(const void *input, ULONG inputLength, void *output, ULONG outputLength)
{
    BufferOwner systemOwner = owner_;
    if (owner_ == BufferOwner::Caller && method_->outputByMdl) {
        direct_.emplace();
        NTSTATUS taken = direct_->Take(ioControlCode_, input, inputLength, output, outputLength);
        if (taken != STATUS_SUCCESS)
            return taken;
        input = direct_->Input();
        output = direct_->Output();
        systemOwner = BufferOwner::Kernel;
    }
    input_ = input;
    output_ = output;
    outputLength_ = outputLength;
    if (method_->outputByMdl && outputLength > 0) {
        const auto address = reinterpret_cast<uintptr_t>(output);
        mdl_.Size = sizeof(MDL);
        mdl_.MdlFlags = MDL_MAPPED_TO_SYSTEM_VA;
        mdl_.StartVa = reinterpret_cast<PVOID>(address & ~uintptr_t{PAGE_SIZE - 1});
        mdl_.ByteOffset = static_cast<ULONG>(address & (PAGE_SIZE - 1));
        mdl_.ByteCount = outputLength;
        mdl_.MappedSystemVa = output;
    }
    if (!method_->copiesInput)
        return STATUS_SUCCESS;
    NTSTATUS prepared =
        system_.Prepare(input, inputLength, method_->outputInSystemBuffer ? outputLength : 0, systemOwner);
    if (prepared != STATUS_SUCCESS)
        return prepared;
    // The output is written only after the driver: learn now whether it can be.
    if (systemOwner == BufferOwner::Caller && method_->outputInSystemBuffer && outputLength > 0 &&
        !NtSimProbeForWrite(output, outputLength))
        return STATUS_ACCESS_VIOLATION;
    return STATUS_SUCCESS;
}

void Transfer::Describe(DriverRequest &request)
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

ULONG Transfer::Complete(NTSTATUS &status, ULONG_PTR information)
{
    ULONG returned = 0;
    if (!NT_ERROR(status)) {
        if (method_->outputInSystemBuffer) {
            if (!system_.CopyBack(output_, outputLength_, information, owner_, returned))
                status = STATUS_ACCESS_VIOLATION;
        } else {
            // The other methods' drivers wrote where the caller's output is.
            returned = static_cast<ULONG>(std::min<ULONG_PTR>(information, outputLength_));
        }
    }
    if (direct_ && !direct_->GiveBack(status, returned)) {
        status = STATUS_ACCESS_VIOLATION;
        returned = 0;
    }
    return returned;
}

} // namespace ntsim::kernel::detail

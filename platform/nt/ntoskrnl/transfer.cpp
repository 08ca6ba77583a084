#include "transfer.h"

#include <algorithm>
#include <cstdint>

namespace ntsim::kernel::detail {

bool Transfer::Prepare(ULONG ioControlCode, const void *input, ULONG inputLength, void *output,
                       ULONG outputLength)
{
    method_ = &TransferMethodOf(ioControlCode);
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
        return true;
    return system_.Prepare(input, inputLength, method_->outputInSystemBuffer ? outputLength : 0);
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

ULONG Transfer::Complete(NTSTATUS status, ULONG_PTR information)
{
    if (NT_ERROR(status))
        return 0;
    if (method_->outputInSystemBuffer)
        return system_.CopyBack(output_, outputLength_, information);
    // The other methods' drivers wrote where the caller's output is.
    return static_cast<ULONG>(std::min<ULONG_PTR>(information, outputLength_));
}

} // namespace ntsim::kernel::detail

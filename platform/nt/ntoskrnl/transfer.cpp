#include "transfer.h"

#include <algorithm>
#include <cstdint>

namespace ntsim::kernel::detail {

bool Transfer::Prepare(ULONG ioControlCode, const void *input, ULONG inputLength, void *output,
                       ULONG outputLength)
{
    method_ = METHOD_FROM_CTL_CODE(ioControlCode);
    input_ = input;
    output_ = output;
    outputLength_ = outputLength;
    switch (method_) {
    case METHOD_BUFFERED:
        return system_.Prepare(input, inputLength, outputLength);
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
        if (outputLength > 0) {
            const auto address = reinterpret_cast<uintptr_t>(output);
            mdl_.Size = sizeof(MDL);
            mdl_.MdlFlags = MDL_MAPPED_TO_SYSTEM_VA;
            mdl_.StartVa = reinterpret_cast<PVOID>(address & ~uintptr_t{PAGE_SIZE - 1});
            mdl_.ByteOffset = static_cast<ULONG>(address & (PAGE_SIZE - 1));
            mdl_.ByteCount = outputLength;
            mdl_.MappedSystemVa = output;
        }
        return system_.Prepare(input, inputLength, 0);
    default:
        return true;
    }
}

void Transfer::Describe(DriverRequest &request)
{
    switch (method_) {
    case METHOD_BUFFERED:
        request.systemBuffer = system_.Data();
        break;
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
        request.systemBuffer = system_.Data();
        request.mdl = outputLength_ > 0 ? &mdl_ : nullptr;
        break;
    default:
        request.type3InputBuffer = const_cast<void *>(input_);
        request.userBuffer = output_;
        break;
    }
}

ULONG Transfer::Complete(NTSTATUS status, ULONG_PTR information)
{
    if (NT_ERROR(status))
        return 0;
    if (method_ == METHOD_BUFFERED)
        return system_.CopyBack(output_, outputLength_, information);
    // The other methods' drivers wrote where the caller's output is.
    return static_cast<ULONG>(std::min<ULONG_PTR>(information, outputLength_));
}

} // namespace ntsim::kernel::detail

#include <ntsim/caller_buffers.h>

#include <ntsim/probe.h>
#include <ntsim/transfer_method.h>

#include <cstring>

namespace ntsim {

NTSTATUS CallerBuffers::Take(ULONG ioControlCode, const void *input, ULONG inputLength, void *output,
                             ULONG outputLength)
{
    method_ = &TransferMethodOf(ioControlCode);
    input_ = input;
    output_ = output;
    callerOutput_ = output;
    outputLength_ = outputLength;
    if (!method_->copiesInput)
        return STATUS_SUCCESS;
    if (input != nullptr && inputLength > 0) {
        unsigned char *copy = space_.Take(inputLength);
        if (copy == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        if (!NtSimProbeRead(copy, input, inputLength))
            return STATUS_ACCESS_VIOLATION;
        input_ = copy;
    }
    if (output != nullptr && outputLength > 0) {
        unsigned char *copy = space_.Take(outputLength);
        if (copy == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        if (method_->outputByMdl) {
            // The driver is handed the caller's own output: it starts as it was.
            original_ = space_.Take(outputLength);
            if (original_ == nullptr)
                return STATUS_INSUFFICIENT_RESOURCES;
            if (!NtSimProbeRead(original_, output, outputLength))
                return STATUS_ACCESS_VIOLATION;
            memcpy(copy, original_, outputLength);
        }
        if (method_->probesOutputForWrite && !NtSimProbeForWrite(output, outputLength))
            return STATUS_ACCESS_VIOLATION;
        output_ = copy;
    }
    return STATUS_SUCCESS;
}

bool CallerBuffers::GiveBack(NTSTATUS status, ULONG bytesReturned)
{
    if (output_ == callerOutput_)
        return true; // nothing was copied: the request wrote where it was to write
    if (method_->outputInSystemBuffer) {
        const ULONG returned = BytesReturned(status, bytesReturned, outputLength_);
        return returned == 0 || NtSimProbeWrite(callerOutput_, output_, returned) != 0;
    }
    // What a driver writes through its description of the output reaches the caller whatever
    // the request's end: give back each byte that it changed.
    if (memcmp(original_, output_, outputLength_) == 0)
        return true;
    return NtSimProbeWrite(callerOutput_, output_, outputLength_) != 0;
}

} // namespace ntsim

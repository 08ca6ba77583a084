// A device control's buffers taken from the caller through the probes and given back as the
// code's transfer method gives them back, so that whoever serves the request (the kernel of this
// process, or a kernel in another) sees memory of its own and the caller's mistakes fail the call
// instead of the process.
#pragma once

#include <ntsim/scratch_space.h>
#include <ntsim/transfer_method.h>

#include <ntdef.h>


// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

class CallerBuffers {
public:
    // Copies the input in and checks the output, as the platform probes them before a request
    // is sent: STATUS_ACCESS_VIOLATION when a buffer is not the caller's memory for its whole
    // length. A null buffer with a length stays null, for the kernel to refuse. METHOD_NEITHER
    // buffers are the driver's to probe: they pass through as they are.
    NTSTATUS Take(ULONG ioControlCode, const void *input, ULONG inputLength, void *output,
                  ULONG outputLength);

    const void *Input() const { return input_; }
    void *Output() const { return output_; }

    // Gives back what the request left for the caller: the bytes returned of a buffered
    // transfer that did not fail, and whatever a driver changed in the output of a direct one.
    // False when the caller's output went away meanwhile.
    bool GiveBack(NTSTATUS status, ULONG bytesReturned);

private:
    const TransferMethod *method_ = nullptr;
    const void *input_ = nullptr;
    void *output_ = nullptr;
    void *callerOutput_ = nullptr;
    ULONG outputLength_ = 0;
    // The direct methods' output as the caller had it, to learn what the driver changed.
    unsigned char *original_ = nullptr;
    ScratchSpace<3> space_; // the input's copy, the output's, the output as the caller had it
};

} // namespace ntsim

#pragma GCC visibility pop

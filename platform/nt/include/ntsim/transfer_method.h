// What the platform does with a device control's buffers, by the transfer method its control
// code names. One table serves both ends: the probes at the boundary of the call, and the
// request that the driver is given.
#pragma once

#include <devioctl.h>
#include <ntdef.h>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

struct TransferMethod {
    // The input reaches the driver in a system buffer (every method but METHOD_NEITHER, whose
    // buffers pass as the caller's addresses, for the driver to probe).
    bool copiesInput;
    // The output shares the input's system buffer, and only the first bytes returned go back,
    // and only when the request did not fail (METHOD_BUFFERED).
    bool outputInSystemBuffer;
    // The output is the caller's own memory, described by an MDL: the driver starts from what it
    // holds, and what the driver changes reaches the caller however the request ends (the
    // direct methods).
    bool outputByMdl;
    // The output must be writable before the request is sent (METHOD_BUFFERED, METHOD_OUT_DIRECT).
    bool probesOutputForWrite;
};

// Each library that asks keeps its own copy: a table of constants needs no one address.
[[gnu::visibility("hidden")]] inline constexpr TransferMethod kTransferMethods[4] = {
    /* METHOD_BUFFERED   */ {.copiesInput = true, .outputInSystemBuffer = true, .outputByMdl = false, .probesOutputForWrite = true},
    /* METHOD_IN_DIRECT  */ {.copiesInput = true, .outputInSystemBuffer = false, .outputByMdl = true, .probesOutputForWrite = false},
    /* METHOD_OUT_DIRECT */ {.copiesInput = true, .outputInSystemBuffer = false, .outputByMdl = true, .probesOutputForWrite = true},
    /* METHOD_NEITHER    */ {.copiesInput = false, .outputInSystemBuffer = false, .outputByMdl = false, .probesOutputForWrite = false},
};

inline const TransferMethod &TransferMethodOf(ULONG ioControlCode)
{
    return kTransferMethods[METHOD_FROM_CTL_CODE(ioControlCode)];
}

// What follows from the table, for every place that moves a request's buffers: the kernel's
// transfer, a caller's probed copies, and the host's two ends.

// Whether a kernel in another process can serve the request: only copies of its buffers cross
// there, and METHOD_NEITHER's are the caller's own addresses, which mean nothing elsewhere.
inline bool CrossesProcesses(ULONG ioControlCode)
{
    return TransferMethodOf(ioControlCode).copiesInput;
}

// Whether the driver starts from the caller's output as it stands (the direct methods): whoever
// serves the request needs those bytes, and any of them may come back changed.
inline bool StartsFromCallersOutput(ULONG ioControlCode)
{
    return TransferMethodOf(ioControlCode).outputByMdl;
}

// The bytes of the output that a request returns: none when it failed, else what the driver
// said it wrote, at most the output's length.
inline ULONG BytesReturned(NTSTATUS status, ULONG_PTR information, ULONG outputLength)
{
    if (NT_ERROR(status))
        return 0;
    return information < outputLength ? static_cast<ULONG>(information) : outputLength;
}

} // namespace ntsim

#pragma GCC visibility pop

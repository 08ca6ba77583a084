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

inline constexpr TransferMethod kTransferMethods[4] = {
    /* METHOD_BUFFERED   */ {.copiesInput = true, .outputInSystemBuffer = true, .outputByMdl = false, .probesOutputForWrite = true},
    /* METHOD_IN_DIRECT  */ {.copiesInput = true, .outputInSystemBuffer = false, .outputByMdl = true, .probesOutputForWrite = false},
    /* METHOD_OUT_DIRECT */ {.copiesInput = true, .outputInSystemBuffer = false, .outputByMdl = true, .probesOutputForWrite = true},
    /* METHOD_NEITHER    */ {.copiesInput = false, .outputInSystemBuffer = false, .outputByMdl = false, .probesOutputForWrite = false},
};

inline const TransferMethod &TransferMethodOf(ULONG ioControlCode)
{
    return kTransferMethods[METHOD_FROM_CTL_CODE(ioControlCode)];
}

} // namespace ntsim

#pragma GCC visibility pop

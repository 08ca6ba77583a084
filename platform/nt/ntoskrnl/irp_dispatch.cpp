#include "irp_dispatch.h"

#include <cstdio>
#include <cstdlib>

extern "C" VOID NTAPI IofCompleteRequest(PIRP Irp, CCHAR)
{
    auto *packet = reinterpret_cast<ntsim::kernel::detail::KernelIrp *>(Irp);
    if (Irp == nullptr || packet->completed) {
        fprintf(stderr, "ntsim: MULTIPLE_IRP_COMPLETE_REQUESTS (%p)\n", static_cast<void *>(Irp));
        abort();
    }
    packet->completed = true;
}

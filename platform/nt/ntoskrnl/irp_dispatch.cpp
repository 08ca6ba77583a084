#include "irp_dispatch.h"

#include "bugcheck.h"

extern "C" VOID NTAPI IofCompleteRequest(PIRP Irp, CCHAR)
{
    auto *packet = reinterpret_cast<ntsim::kernel::detail::KernelIrp *>(Irp);
    if (Irp == nullptr || packet->completed) {
        ntsim::kernel::detail::BugCheck("MULTIPLE_IRP_COMPLETE_REQUESTS (%p)", static_cast<void *>(Irp));
    }
    packet->completed = true;
}

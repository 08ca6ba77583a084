#include "irp_dispatch.h"

#include <cstdio>
#include <cstdlib>

namespace ntsim::kernel::detail {
namespace {

constexpr CSHORT kIrpType = 6;

// The packet as the kernel keeps it: the driver sees the IRP, the kernel also knows whether
// the driver completed it.
struct KernelIrp {
    IRP irp;
    IO_STACK_LOCATION stack;
    bool completed;
};
static_assert(offsetof(KernelIrp, irp) == 0);

} // namespace

RequestResult CallDriver(KernelDevice &device, FileObject &file, const DriverRequest &request)
{
    PDRIVER_DISPATCH dispatch = device.object.DriverObject->MajorFunction[request.majorFunction];
    if (dispatch == nullptr)
        return {STATUS_INVALID_DEVICE_REQUEST, 0};
    KernelIrp packet{};
    packet.irp.Type = kIrpType;
    packet.irp.Size = sizeof(IRP);
    packet.irp.StackCount = 1;
    packet.irp.CurrentLocation = 1;
    packet.irp.AssociatedIrp.SystemBuffer = request.systemBuffer;
    packet.irp.MdlAddress = request.mdl;
    packet.irp.UserBuffer = request.userBuffer;
    packet.irp.Tail.Overlay.CurrentStackLocation = &packet.stack;
    packet.stack.MajorFunction = request.majorFunction;
    packet.stack.DeviceObject = &device.object;
    packet.stack.FileObject = reinterpret_cast<PFILE_OBJECT>(&file);
    if (request.majorFunction == IRP_MJ_CREATE) {
        packet.stack.Parameters.Create.DesiredAccess = file.grantedAccess;
    } else if (request.majorFunction == IRP_MJ_DEVICE_CONTROL) {
        packet.stack.Parameters.DeviceIoControl.OutputBufferLength = request.outputLength;
        packet.stack.Parameters.DeviceIoControl.InputBufferLength = request.inputLength;
        packet.stack.Parameters.DeviceIoControl.IoControlCode = request.ioControlCode;
        packet.stack.Parameters.DeviceIoControl.Type3InputBuffer = request.type3InputBuffer;
    }
    NTSTATUS returned = dispatch(&device.object, &packet.irp);
    if (!packet.completed)
        // A routine that forgets to complete its request still answers with what it returned.
        return {returned, 0};
    return {packet.irp.IoStatus.Status, packet.irp.IoStatus.Information};
}

} // namespace ntsim::kernel::detail

extern "C" VOID NTAPI IofCompleteRequest(PIRP Irp, CCHAR)
{
    auto *packet = reinterpret_cast<ntsim::kernel::detail::KernelIrp *>(Irp);
    if (Irp == nullptr || packet->completed) {
        fprintf(stderr, "ntsim: MULTIPLE_IRP_COMPLETE_REQUESTS (%p)\n", static_cast<void *>(Irp));
        abort();
    }
    packet->completed = true;
}

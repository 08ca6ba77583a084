// Sending a driver one request packet and learning how it ended.
#pragma once

#include "kernel_state.h"

#include <cstddef>
#include <cstring>

namespace ntsim::kernel::detail {

// What a request carries besides its major function; for a device control, its code, lengths
// and the buffers as its transfer method gives them.
struct DriverRequest {
    UCHAR majorFunction = IRP_MJ_CREATE;
    ULONG ioControlCode = 0;
    ULONG inputLength = 0;
    ULONG outputLength = 0;
    void *systemBuffer = nullptr;
    PMDL mdl = nullptr;
    void *type3InputBuffer = nullptr;
    void *userBuffer = nullptr;
};

struct RequestResult {
    NTSTATUS status;
    ULONG_PTR information;
};

// The packet as the kernel keeps it: the driver sees the IRP, the kernel also knows whether
// the driver completed it.
struct KernelIrp {
    IRP irp;
    IO_STACK_LOCATION stack;
    bool completed;
};
static_assert(offsetof(KernelIrp, irp) == 0);

inline constexpr CSHORT kIrpType = 6;

// Builds the packet, calls the device's dispatch routine for it and waits for it to complete.
// A device whose driver has no routine for the function answers STATUS_INVALID_DEVICE_REQUEST.
// Every request passes here: inline.
inline RequestResult CallDriver(KernelDevice &device, FileObject &file, const DriverRequest &request)
{
    PDRIVER_DISPATCH dispatch = device.object.DriverObject->MajorFunction[request.majorFunction];
    if (dispatch == nullptr)
        return {STATUS_INVALID_DEVICE_REQUEST, 0};
    // Zeroed in parts of a size known here, which the compiler stores directly.
    KernelIrp packet;
    memset(&packet.irp, 0, sizeof packet.irp);
    memset(&packet.stack, 0, sizeof packet.stack);
    packet.completed = false;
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

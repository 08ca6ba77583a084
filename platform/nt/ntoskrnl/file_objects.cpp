// Files and their handles. There is one way a file ends: its last reference goes, and if its
// driver accepted the create, the driver sees the close. A close, the rundown of a client that
// went away and a shutdown all end files this way.
#include "irp_dispatch.h"
#include "kernel_state.h"

#include <vector>

namespace ntsim::kernel::detail {
namespace {

void EndFile(FileObject *file)
{
    if (file->created && !file->device->deleted)
        CallDriver(*file->device, *file, {.majorFunction = IRP_MJ_CLOSE});
    --file->device->openFiles;
    delete file;
}

// Takes the client's files (or every client's) out of the table; they end when the caller
// drops them, outside the lock.
std::vector<std::shared_ptr<FileObject>> TakeFiles(bool everyClient, ClientId client)
{
    KernelState &kernel = Kernel();
    std::lock_guard guard(kernel.lock);
    return kernel.files.TakeAll(everyClient, client);
}

} // namespace

std::shared_ptr<FileObject> NewFile(ClientId client, std::shared_ptr<KernelDevice> device,
                                    ACCESS_MASK grantedAccess)
{
    ++device->openFiles;
    auto *file = new FileObject{std::move(device), grantedAccess, client, false};
    return std::shared_ptr<FileObject>(file, EndFile);
}

size_t CloseEveryClientsFiles()
{
    return TakeFiles(true, kThisProcess).size();
}

} // namespace ntsim::kernel::detail

namespace ntsim::kernel {

size_t CloseClientFiles(ClientId client)
{
    // A shutdown under way closes them itself, after the closes in progress.
    detail::GatePass pass(detail::Kernel().requests);
    if (!pass.Admitted())
        return 0;
    return detail::TakeFiles(false, client).size();
}

size_t OpenHandles()
{
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    return kernel.files.Count(true, kThisProcess);
}

size_t OpenHandles(ClientId client)
{
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    return kernel.files.Count(false, client);
}

} // namespace ntsim::kernel

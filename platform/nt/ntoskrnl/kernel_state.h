// The kernel object: the object namespace, the open files of each client, the loaded drivers,
// their resource claims and the machine's own ranges, and the gate every system call passes.
// One lock guards the tables; no part holds it while a driver routine runs. Boot and Shutdown
// (boot.cpp) are the only ways in and out of a boot.
#pragma once

#include "file_table.h"
#include "request_gate.h"

#include <ntddk.h>

#include <ntsim/kernel.h>
#include <ntsim/short_lock.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ntsim::kernel::detail {

struct KernelDevice {
    DEVICE_OBJECT object{};
    std::string name;       // as created, or empty
    std::string driverName; // of the owning driver, for listings
    std::unique_ptr<std::byte[]> extension;
    bool exclusive = false;
    std::atomic<bool> deleted{false};
    std::atomic<unsigned> openFiles{0};
};

// A file lives as long as its handle or a request on it; the last of them to go sends the
// driver its close (file_objects.cpp), never while the kernel's lock is held.
struct FileObject {
    std::shared_ptr<KernelDevice> device;
    ACCESS_MASK grantedAccess = 0;
    ClientId client = kThisProcess;
    bool created = false; // the driver accepted its create request, so it is owed a close
};

// A new file of `client` on `device`, its open counted on the device.
std::shared_ptr<FileObject> NewFile(ClientId client, std::shared_ptr<KernelDevice> device,
                                    ACCESS_MASK grantedAccess);

// One name of the namespace: a device, or a symbolic link to another name.
struct NamedObject {
    std::string name; // as created
    std::shared_ptr<KernelDevice> device;
    std::string linkTarget;
};

struct ClaimedRange {
    uint8_t type = 0;
    uint8_t share = 0;
    uint64_t start = 0;
    uint64_t length = 0;
};

struct ClaimList {
    std::string ownerName;  // the driver's name
    std::string deviceName; // the device's, for a device's own list; empty for the driver's
    std::vector<ClaimedRange> ranges;
};

struct LoadedDriver {
    std::string path;
    void *module = nullptr;
    std::u16string name; // backs object.DriverName
    DRIVER_OBJECT object{};
};

struct KernelState {
    std::mutex lifetime; // held by Boot and Shutdown for their whole run; system calls never take it
    ShortLock lock;
    std::map<const DEVICE_OBJECT *, std::shared_ptr<KernelDevice>> devices; // not yet deleted
    std::map<std::string, NamedObject> names; // keyed by the folded name
    FileTable files;
    uint64_t nextHandle = 4;
    std::map<const void *, ClaimList> claims; // keyed by the claiming driver or device
    std::vector<std::unique_ptr<LoadedDriver>> drivers;
    std::vector<ClaimedRange> machineRanges; // what the machine itself holds, as claims
    bool booted = false;                     // between the start of Boot and the end of Shutdown
    RequestGate requests;
    // The dispatcher's: every event's state (waits.cpp); never held across a call out.
    std::mutex dispatcher;
    std::condition_variable signalled;
};

// The process's (kernel_room.cpp), made at the first ask and never destroyed: drivers and late
// callers may still reach the kernel while the process runs its exit handlers. Every call asks:
// once made, one load.
KernelState &MakeKernel();
inline std::atomic<KernelState *> g_kernel{nullptr};
inline KernelState &Kernel()
{
    KernelState *made = g_kernel.load(std::memory_order_acquire);
    return made != nullptr ? *made : MakeKernel();
}

// Names of the namespace compare without regard to letter case.
std::string FoldName(std::string_view name);
// A counted name that a caller handed in, checked before use: false when it is malformed.
bool ReadCountedName(PCUNICODE_STRING text, std::string &name);
// The byte (Latin-1) form of a UTF-16 text, as Rtl converts byte strings; other units become '?'.
std::string ToAnsi(std::u16string_view text);

// "\??\X" and "\DosDevices\X" are one directory; names are kept in the second form.
std::string CanonicalName(std::string_view name);

// The name a path finally reaches through symbolic links; caller holds the lock.
const NamedObject *ResolveName(KernelState &kernel, std::string_view path);

// Closes every file of every client, each driver seeing its close requests; returns how many.
size_t CloseEveryClientsFiles();

// Tears down every object of the namespace and every open file; caller holds the lock.
void ClearObjects(KernelState &kernel);

} // namespace ntsim::kernel::detail

// What the kernel holds, shared by its parts: the object namespace, the open files, the loaded
// drivers and their resource claims. One lock guards it all; no part holds it while a driver
// routine runs.
#pragma once

#include <ntddk.h>

#include <ntsim/kernel.h>

#include <atomic>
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

struct FileObject {
    std::shared_ptr<KernelDevice> device;
    ACCESS_MASK grantedAccess = 0;
};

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
    std::string ownerName;
    std::vector<ClaimedRange> ranges;
};

struct LoadedDriver {
    std::string path;
    void *module = nullptr;
    std::u16string name; // backs object.DriverName
    DRIVER_OBJECT object{};
};

struct KernelState {
    std::mutex lock;
    std::map<const DEVICE_OBJECT *, std::shared_ptr<KernelDevice>> devices; // not yet deleted
    std::map<std::string, NamedObject> names; // keyed by the folded name
    std::unordered_map<uint64_t, std::shared_ptr<FileObject>> files;
    uint64_t nextHandle = 4;
    std::map<const void *, ClaimList> claims; // keyed by the claiming driver or device
    std::vector<std::unique_ptr<LoadedDriver>> drivers;
    bool booted = false;
};

KernelState &Kernel();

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

// Closes every open file, each device's driver seeing its close request, as when the process
// that held them ends.
void CloseAllFiles();

// Tears down every object of the namespace and every open file; caller holds the lock.
void ClearObjects(KernelState &kernel);

// The lazily booted kernel of this process: boots it on first use from the environment.
// Returns false (having said why on standard error) when the machine file is wrong.
bool EnsureBooted();

} // namespace ntsim::kernel::detail

// The kernel's own controls, for tests and tools: boot a machine and its drivers, look at what
// the kernel holds, shut down and learn what the drivers left behind.
#pragma once

#include <ntdef.h>

#include <ntsim/machine.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ntsim::kernel {

struct DeviceInfo {
    std::string name;   // "\Device\zarn0", or empty for an unnamed device
    std::string driver; // "\Driver\Zarn"
    uint32_t type = 0;
    bool operator==(const DeviceInfo &) const = default;
};

struct AliasInfo {
    std::string name;   // "\DosDevices\zarn0"
    std::string target; // "\Device\zarn0"
    bool operator==(const AliasInfo &) const = default;
};

struct ClaimInfo {
    std::string owner; // the driver, or "machine" for the ranges the machine file lists
    uint8_t type = 0;  // CmResourceTypePort or CmResourceTypeMemory
    uint64_t start = 0;
    uint64_t length = 0;
    bool operator==(const ClaimInfo &) const = default;
};

struct PoolBlockInfo {
    std::string tag; // the four tag characters as they lie in memory, e.g. "Ddk "
    size_t size = 0;
    bool operator==(const PoolBlockInfo &) const = default;
};

struct MappingInfo {
    uint64_t address = 0; // the mapped (virtual) address
    uint64_t length = 0;
    bool operator==(const MappingInfo &) const = default;
};

// One line for each, as Leftovers::Describe gives it, e.g. "alias \DosDevices\zarn0 -> \Device\zarn0".
std::ostream &operator<<(std::ostream &out, const DeviceInfo &device);
std::ostream &operator<<(std::ostream &out, const AliasInfo &alias);
std::ostream &operator<<(std::ostream &out, const ClaimInfo &claim);
std::ostream &operator<<(std::ostream &out, const PoolBlockInfo &block);
std::ostream &operator<<(std::ostream &out, const MappingInfo &mapping);

// What the kernel still holds once a driver is gone.
struct Leftovers {
    std::vector<DeviceInfo> devices;
    std::vector<AliasInfo> aliases;
    std::vector<ClaimInfo> claims; // the drivers' claims; the machine's own ranges are not leftovers
    std::vector<PoolBlockInfo> pool;
    std::vector<MappingInfo> mappings;

    bool Empty() const;
    // One line for each thing left behind, e.g. "alias \DosDevices\zarn0 -> \Device\zarn0".
    std::vector<std::string> Describe() const;
};

struct BootResult {
    NTSTATUS status = STATUS_SUCCESS; // the first failed driver load's status, else success
    Leftovers leftBehind;             // what failed loads left behind
};

// Installs a machine built from `config`, arms the faults that it lists (after resetting the
// fault plan, so that call counts start at the boot) and loads each driver in turn, running its
// DriverEntry. An empty list loads the system's drivers, found beside the kernel library.
// A driver whose load fails is taken out again without its unload routine.
// Booting a kernel that is already up fails with STATUS_IMAGE_ALREADY_LOADED.
// Without an explicit boot, the first NtSimOpenFile boots the machine NTSIM_MACHINE names (or
// the default one); that boot keeps the fault plan's counts and arms the machine file's faults.
BootResult Boot(const MachineConfig &config, const std::vector<std::string> &driverPaths = {});

// Closes the files still open (their drivers see the close requests), runs each loaded driver's
// unload routine, takes the machine out and returns what was left
// behind; all of that is then released, so the kernel is empty and may boot again. Does nothing on a kernel that is down.
Leftovers Shutdown();

bool Booted();

// Where the system's drivers are looked for: the folder of the kernel library.
std::string SystemDriverPath(const std::string &fileName);

std::vector<DeviceInfo> Devices();
std::vector<AliasInfo> Aliases();
std::vector<ClaimInfo> Claims(); // the machine's ranges included
std::vector<PoolBlockInfo> PoolBlocks();
size_t OpenHandles();

// Everything written by DbgPrint since the boot or the last take. Prints that found the debug
// buffer full (nobody read it in time) are not there; a line "ntsim: N debug texts dropped"
// stands where they were lost.
std::string DebugOutput();
std::string TakeDebugOutput();

} // namespace ntsim::kernel

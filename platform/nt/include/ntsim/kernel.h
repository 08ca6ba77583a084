// The kernel's own controls, for tests and tools: boot a machine and its drivers, look at what
// the kernel holds, shut down and learn what the drivers left behind.
#pragma once

#include <ntdef.h>

#include <ntsim/machine.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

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
    std::string owner; // the driver, or "machine" for the system board's ranges and those the machine file lists
    uint8_t type = 0;  // CmResourceTypePort or CmResourceTypeMemory
    uint64_t start = 0;
    uint64_t length = 0;
    std::string device; // the device whose own list holds the range; empty for the driver's list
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

// A process served by the kernel. The embedded kernel serves its own process alone; a hosted
// kernel serves many, each with files of its own.
using ClientId = uint64_t;
inline constexpr ClientId kThisProcess = 0;

// Whose memory a device control's buffers are, as the platform's previous mode tells it: the
// kernel's own (a host's copies of its clients' buffers) is used as it is; a caller's is read and
// written only through the probes, so that a buffer that is not the caller's memory fails the
// call with STATUS_ACCESS_VIOLATION, nothing copied and nothing sent to the driver.
enum class BufferOwner { Kernel, Caller };

// The system calls, on behalf of a client. Handles belong to the client that opened them:
// another client's handle is STATUS_INVALID_HANDLE. On a kernel that is down or stopping they
// fail with STATUS_SYSTEM_SHUTDOWN, except that a handle of a kernel that is down is just invalid.
NTSTATUS OpenFile(ClientId client, const char *ntPath, ACCESS_MASK desiredAccess, uint64_t *fileHandle);
NTSTATUS DeviceIoControlFile(ClientId client, uint64_t fileHandle, ULONG ioControlCode,
                             const void *inputBuffer, ULONG inputLength, void *outputBuffer,
                             ULONG outputLength, ULONG *bytesReturned,
                             BufferOwner buffers = BufferOwner::Kernel);
// Takes the handle away at once; the driver sees the close when the last request on the file
// has finished.
NTSTATUS CloseFile(ClientId client, uint64_t fileHandle);
// Closes every file of the client, as when its process ends; each close is seen by its driver.
// Returns how many there were.
size_t CloseClientFiles(ClientId client);

struct BootResult {
    NTSTATUS status = STATUS_SUCCESS; // the first failed driver load's status, else success
    Leftovers leftBehind;             // what failed loads left behind
};

// The kernel is one object with a lifetime of its own: down, up between Boot and Shutdown, and
// stopping while Shutdown runs. Everything a driver creates and every file a client opens lives
// only as long as one boot.

// Installs a machine built from `config`, arms the faults that it lists and loads each driver in
// turn, running its DriverEntry. An empty list loads the system's drivers, found beside the kernel
// library. A driver whose load fails is taken out again without its unload routine.
// Booting a kernel that is already up fails with STATUS_IMAGE_ALREADY_LOADED.
// `faultCounts` says whether the fault plan starts afresh (calls counted from the boot) or keeps
// what it counted and armed before (a boot on behalf of a caller whose calls are already counted).
enum class FaultCounts { Reset, Keep };
BootResult Boot(const MachineConfig &config, const std::vector<std::string> &driverPaths = {},
                FaultCounts faultCounts = FaultCounts::Reset);

// Stops the kernel in the platform's order: new opens and new requests are refused
// (STATUS_SYSTEM_SHUTDOWN), requests in progress finish, every client's files are closed (their
// drivers see the closes), each loaded driver's unload routine runs, the machine is taken out,
// and what was left behind is returned; all of that is then released, so the kernel is down and
// may boot again. Does nothing on a kernel that is down.
Leftovers Shutdown();

bool Booted();
// The machine that the boot installed, for what reaches its outside (the host's outside service):
// its boards, their lines and the outside's ends of them. Null on a kernel that is down.
Machine *BootedMachine();
// Whether the kernel is up and takes calls; cheap enough to ask before every call.
bool Running();

// Where the system's drivers are looked for: the folder of the kernel library.
std::string SystemDriverPath(const std::string &fileName);

std::vector<DeviceInfo> Devices();
std::vector<AliasInfo> Aliases();
std::vector<ClaimInfo> Claims(); // the machine's ranges included
std::vector<PoolBlockInfo> PoolBlocks();
size_t OpenHandles();               // of every client
size_t OpenHandles(ClientId client); // of one client

// Everything written by DbgPrint since the boot or the last take. Without NTSIM_DBGLOG, prints
// that found the debug buffer full (nobody read it in time) are not there; a line
// "ntsim: N debug texts dropped" stands where they were lost. With NTSIM_DBGLOG the log has
// every text and the memory keeps the last of them: 2 MiB at the most, from a line's start
// (platform/nt/dbgprint/README.md).
std::string DebugOutput();
std::string TakeDebugOutput();

// For a follower that reads each text once and takes nothing from others: what was kept after
// `place` (a count of all the bytes ever kept before it; 0 is the start), the place after it,
// and how many bytes after `place` were gone (cut from the kept text, taken) before it asked.
struct DebugReading {
    std::string text;
    uint64_t next = 0;
    uint64_t missed = 0;
};
DebugReading DebugOutputAfter(uint64_t place);

} // namespace ntsim::kernel

#pragma GCC visibility pop

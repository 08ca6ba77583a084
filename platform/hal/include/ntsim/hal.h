// What the HAL knows about the platform beyond the drivers' view of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim::hal {

// An I/O space mapping that MmMapIoSpace made and MmUnmapIoSpace has not yet ended.
struct IoSpaceMapping {
    const void *address;  // what MmMapIoSpace returned
    uint64_t physical;    // the physical address it stands for
    size_t length;        // bytes mapped
};

// Every live mapping, in the order of their addresses.
std::vector<IoSpaceMapping> LiveMappings();

// Ends every live mapping, as those a driver forgot end with the machine they stood for.
void EndAllMappings();

} // namespace ntsim::hal

#pragma GCC visibility pop

// What the HAL knows about the platform beyond the drivers' view of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ntsim::hal {

// An I/O space mapping that MmMapIoSpace made and MmUnmapIoSpace has not yet ended.
struct IoSpaceMapping {
    const void *address;  // what MmMapIoSpace returned
    uint64_t physical;    // the physical address it stands for
    size_t length;        // bytes mapped
};

// Every live mapping, in the order of their addresses.
std::vector<IoSpaceMapping> LiveMappings();

} // namespace ntsim::hal

// Where a mapped address leads.
#pragma once

#include <cstdint>
#include <optional>

namespace ntsim::hal {

// The physical address behind an address within a live MmMapIoSpace mapping.
std::optional<uint64_t> PhysicalAddressOf(const void *mapped);

} // namespace ntsim::hal

#include "leftovers.h"

#include "kernel_state.h"

#include <ntsim/hal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace ntsim::kernel {
namespace {

template <typename T> std::vector<T> Without(std::vector<T> after, const std::vector<T> &before)
{
    for (const T &old : before) {
        auto found = std::find(after.begin(), after.end(), old);
        if (found != after.end())
            after.erase(found);
    }
    return after;
}

template <typename T> void Append(std::vector<T> &into, const std::vector<T> &more)
{
    into.insert(into.end(), more.begin(), more.end());
}

std::string Hex(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::vector<DeviceInfo> DevicesLocked(detail::KernelState &kernel)
{
    std::vector<DeviceInfo> devices;
    for (const auto &[object, device] : kernel.devices)
        devices.push_back({device->name, device->driverName, object->DeviceType});
    std::sort(devices.begin(), devices.end(),
              [](const DeviceInfo &a, const DeviceInfo &b) { return a.name < b.name; });
    return devices;
}

std::vector<AliasInfo> AliasesLocked(detail::KernelState &kernel)
{
    std::vector<AliasInfo> aliases;
    for (const auto &[key, object] : kernel.names)
        if (!object.device)
            aliases.push_back({object.name, object.linkTarget});
    return aliases;
}

std::vector<ClaimInfo> DriverClaimsLocked(detail::KernelState &kernel)
{
    std::vector<ClaimInfo> claims;
    for (const auto &[owner, list] : kernel.claims)
        for (const detail::ClaimedRange &range : list.ranges)
            claims.push_back({list.ownerName, range.type, range.start, range.length, list.deviceName});
    std::sort(claims.begin(), claims.end(),
              [](const ClaimInfo &a, const ClaimInfo &b) { return a.start < b.start; });
    return claims;
}

} // namespace

bool Leftovers::Empty() const
{
    return devices.empty() && aliases.empty() && claims.empty() && pool.empty() && mappings.empty();
}

std::ostream &operator<<(std::ostream &out, const DeviceInfo &device)
{
    return out << "device " << (device.name.empty() ? "(unnamed)" : device.name) << " of " << device.driver;
}

std::ostream &operator<<(std::ostream &out, const AliasInfo &alias)
{
    return out << "alias " << alias.name << " -> " << alias.target;
}

std::ostream &operator<<(std::ostream &out, const ClaimInfo &claim)
{
    out << "claim of " << claim.owner;
    if (!claim.device.empty())
        out << " for " << claim.device;
    return out << ": "
               << (claim.type == CmResourceTypePort ? "ports " : "memory ") << Hex(claim.start) << ", "
               << claim.length << " bytes";
}

std::ostream &operator<<(std::ostream &out, const PoolBlockInfo &block)
{
    return out << "pool block '" << block.tag << "', " << block.size << " bytes";
}

std::ostream &operator<<(std::ostream &out, const MappingInfo &mapping)
{
    return out << "mapping at " << Hex(mapping.address) << ", " << mapping.length << " bytes";
}

namespace {

template <typename T> void DescribeEach(std::vector<std::string> &lines, const std::vector<T> &things)
{
    for (const T &thing : things) {
        std::ostringstream line;
        line << thing;
        lines.push_back(line.str());
    }
}

} // namespace

std::vector<std::string> Leftovers::Describe() const
{
    std::vector<std::string> lines;
    DescribeEach(lines, devices);
    DescribeEach(lines, aliases);
    DescribeEach(lines, claims);
    DescribeEach(lines, pool);
    DescribeEach(lines, mappings);
    return lines;
}

std::vector<DeviceInfo> Devices()
{
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    return DevicesLocked(kernel);
}

std::vector<AliasInfo> Aliases()
{
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    return AliasesLocked(kernel);
}

std::vector<ClaimInfo> Claims()
{
    std::vector<ClaimInfo> claims;
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    for (const detail::ClaimedRange &range : kernel.machineRanges)
        claims.push_back({"machine", range.type, range.start, range.length, {}});
    Append(claims, DriverClaimsLocked(kernel));
    return claims;
}

} // namespace ntsim::kernel

namespace ntsim::kernel::detail {

Leftovers CollectLeftovers()
{
    Leftovers left;
    {
        KernelState &kernel = Kernel();
        std::lock_guard guard(kernel.lock);
        left.devices = DevicesLocked(kernel);
        left.aliases = AliasesLocked(kernel);
        left.claims = DriverClaimsLocked(kernel);
    }
    left.pool = PoolBlocks();
    for (const hal::IoSpaceMapping &mapping : hal::LiveMappings())
        left.mappings.push_back({reinterpret_cast<uintptr_t>(mapping.address), mapping.length});
    return left;
}

Leftovers Subtract(const Leftovers &after, const Leftovers &before)
{
    Leftovers left;
    left.devices = Without(after.devices, before.devices);
    left.aliases = Without(after.aliases, before.aliases);
    left.claims = Without(after.claims, before.claims);
    left.pool = Without(after.pool, before.pool);
    left.mappings = Without(after.mappings, before.mappings);
    return left;
}

void AppendLeftovers(Leftovers &into, const Leftovers &more)
{
    Append(into.devices, more.devices);
    Append(into.aliases, more.aliases);
    Append(into.claims, more.claims);
    Append(into.pool, more.pool);
    Append(into.mappings, more.mappings);
}

} // namespace ntsim::kernel::detail

#include "boot_command.h"

#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <cinttypes>
#include <string>

namespace ntsim::tool {
namespace {

void PrintLeftovers(FILE *out, const char *when, const kernel::Leftovers &left)
{
    if (left.Empty()) {
        fprintf(out, "%s: nothing left behind\n", when);
        return;
    }
    for (const std::string &line : left.Describe())
        fprintf(out, "%s: left behind: %s\n", when, line.c_str());
}

} // namespace

int RunBoot(FILE *out, FILE *err)
{
    std::string error;
    std::optional<MachineConfig> config = MachineConfigFromEnvironment(error);
    if (!config) {
        fprintf(err, "%s\n", error.c_str());
        return kBootLeftovers;
    }
    fprintf(out, "machine: %s\n", config->source.c_str());

    kernel::BootResult boot = kernel::Boot(*config);
    bool loaded = NT_SUCCESS(boot.status);
    if (loaded)
        fprintf(out, "load: succeeded\n");
    else
        fprintf(out, "load: failed with status %" PRIx32 "\n", static_cast<uint32_t>(boot.status));
    if (!loaded)
        PrintLeftovers(out, "load", boot.leftBehind);

    for (const kernel::DeviceInfo &device : kernel::Devices())
        fprintf(out, "device %s of %s, type %" PRIx32 "\n", device.name.c_str(), device.driver.c_str(),
                device.type);
    for (const kernel::AliasInfo &alias : kernel::Aliases())
        fprintf(out, "alias %s -> %s\n", alias.name.c_str(), alias.target.c_str());
    for (const kernel::ClaimInfo &claim : kernel::Claims())
        fprintf(out, "claim of %s: %s 0x%" PRIx64 ", %" PRIu64 " bytes\n", claim.owner.c_str(),
                claim.type == 1 ? "ports" : "memory", claim.start, claim.length);

    kernel::Leftovers unloaded = kernel::Shutdown();
    PrintLeftovers(out, "unload", unloaded);

    if (!boot.leftBehind.Empty() || !unloaded.Empty())
        return kBootLeftovers;
    return loaded ? kBootClean : kBootLoadFailed;
}

} // namespace ntsim::tool

#include "boot_command.h"

#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <cinttypes>
#include <string>

namespace ntsim::tool {

std::string LeftoversReport(const char *when, const kernel::Leftovers &left)
{
    if (left.Empty())
        return std::string(when) + ": nothing left behind\n";
    std::string report;
    for (const std::string &line : left.Describe())
        report += std::string(when) + ": left behind: " + line + "\n";
    return report;
}

int ExitStatus(const kernel::BootResult &boot, const kernel::Leftovers &unloaded)
{
    if (!boot.leftBehind.Empty() || !unloaded.Empty())
        return kLeftovers;
    return NT_SUCCESS(boot.status) ? kDone : kFailed;
}

namespace {

// The kernel's debug output since the last call, a line "debug: <text>" for each of its lines.
void ShowDebugOutput(FILE *out)
{
    std::string text = kernel::TakeDebugOutput();
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        fprintf(out, "debug: %.*s\n", static_cast<int>(end - start), text.data() + start);
        start = end + 1;
    }
}

} // namespace

int RunBoot(FILE *out, FILE *err)
{
    std::string error;
    std::optional<MachineConfig> config = MachineConfigFromEnvironment(error);
    if (!config) {
        fprintf(err, "ntsim: NTSIM_MACHINE=%s\n", error.c_str());
        return kSetting;
    }
    fprintf(out, "machine: %s\n", config->source.c_str());

    kernel::BootResult boot = kernel::Boot(*config);
    ShowDebugOutput(out);
    bool loaded = NT_SUCCESS(boot.status);
    if (loaded)
        fprintf(out, "load: succeeded\n");
    else
        fprintf(out, "load: failed with status %" PRIx32 "\n", static_cast<uint32_t>(boot.status));
    if (!loaded)
        fputs(LeftoversReport("load", boot.leftBehind).c_str(), out);

    for (const kernel::DeviceInfo &device : kernel::Devices())
        fprintf(out, "device %s of %s, type %" PRIx32 "\n", device.name.c_str(), device.driver.c_str(),
                device.type);
    for (const kernel::AliasInfo &alias : kernel::Aliases())
        fprintf(out, "alias %s -> %s\n", alias.name.c_str(), alias.target.c_str());
    for (const kernel::ClaimInfo &claim : kernel::Claims())
        fprintf(out, "claim of %s: %s 0x%" PRIx64 ", %" PRIu64 " bytes\n", claim.owner.c_str(),
                claim.type == 1 ? "ports" : "memory", claim.start, claim.length);

    kernel::Leftovers unloaded = kernel::Shutdown();
    ShowDebugOutput(out);
    fputs(LeftoversReport("unload", unloaded).c_str(), out);
    return ExitStatus(boot, unloaded);
}

} // namespace ntsim::tool

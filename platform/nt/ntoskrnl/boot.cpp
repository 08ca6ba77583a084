// The kernel's lifetime: Boot brings up the machine, its faults and the drivers; Shutdown takes
// them down again in the platform's order and reports what the drivers left behind.
#include "debug_output_control.h"
#include "kernel_state.h"
#include "leftovers.h"
#include "loader.h"
#include "pool.h"

#include <ntsim/faults.h>
#include <ntsim/hal.h>

namespace ntsim::kernel {

namespace {

// Boot and Shutdown follow each other.
std::mutex &LifetimeLock()
{
    return detail::Kernel().lifetime;
}

std::vector<detail::ClaimedRange> MachineRanges(const MachineConfig &config)
{
    std::vector<detail::ClaimedRange> ranges;
    for (const ClaimRange &claim : MachineClaims(config))
        ranges.push_back({CmResourceTypePort, CmResourceShareDriverExclusive, claim.start, claim.length});
    return ranges;
}

void ArmFaults(const MachineConfig &config, FaultCounts counts)
{
    FaultPlan &faults = FaultPlan::Instance();
    if (counts == FaultCounts::Reset)
        faults.Reset();
    for (const auto &[operation, nthCall] : config.faults)
        faults.Arm(operation, nthCall);
}

} // namespace

BootResult Boot(const MachineConfig &config, const std::vector<std::string> &driverPaths,
                FaultCounts faultCounts)
{
    std::lock_guard lifetime(LifetimeLock());
    detail::KernelState &kernel = detail::Kernel();
    {
        std::lock_guard guard(kernel.lock);
        if (kernel.booted)
            return {STATUS_IMAGE_ALREADY_LOADED, {}};
        kernel.booted = true;
        kernel.machineRanges = MachineRanges(config);
    }
    detail::KernelDebugOutput().Begin();
    ArmFaults(config, faultCounts);
    InstallMachine(std::make_unique<Machine>(config));

    std::vector<std::string> paths = driverPaths;
    if (paths.empty())
        paths.push_back(SystemDriverPath("Zarn.sys"));
    BootResult result;
    for (const std::string &path : paths) {
        Leftovers before = detail::CollectLeftovers();
        std::unique_ptr<detail::LoadedDriver> driver;
        NTSTATUS status = detail::LoadDriver(path, driver);
        if (!NT_SUCCESS(status)) {
            if (NT_SUCCESS(result.status))
                result.status = status;
            detail::AppendLeftovers(result.leftBehind,
                                    detail::Subtract(detail::CollectLeftovers(), before));
        }
        std::lock_guard guard(kernel.lock);
        kernel.drivers.push_back(std::move(driver));
    }
    kernel.requests.Open();
    return result;
}

Leftovers Shutdown()
{
    std::lock_guard lifetime(LifetimeLock());
    detail::KernelState &kernel = detail::Kernel();
    {
        std::lock_guard guard(kernel.lock);
        if (!kernel.booted)
            return {};
    }
    kernel.requests.CloseAndDrain();
    detail::CloseEveryClientsFiles();
    std::vector<std::unique_ptr<detail::LoadedDriver>> drivers;
    {
        std::lock_guard guard(kernel.lock);
        drivers.swap(kernel.drivers);
    }
    for (auto driver = drivers.rbegin(); driver != drivers.rend(); ++driver)
        detail::UnloadDriver(**driver);
    Leftovers left = detail::CollectLeftovers();
    {
        std::lock_guard guard(kernel.lock);
        detail::ClearObjects(kernel);
        kernel.machineRanges.clear();
        kernel.booted = false;
    }
    detail::FreeAllPool();
    hal::EndAllMappings();
    drivers.clear();
    InstallMachine(nullptr);
    detail::KernelDebugOutput().End();
    kernel.requests.MarkDown();
    return left;
}

bool Running()
{
    return detail::Kernel().requests.Phase() == detail::KernelPhase::Up;
}

bool Booted()
{
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    return kernel.booted;
}

Machine *BootedMachine()
{
    return CurrentMachine();
}

} // namespace ntsim::kernel

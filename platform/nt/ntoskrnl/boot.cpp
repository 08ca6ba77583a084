// Booting and shutting down: the machine, its faults, the drivers, and what they leave behind.
#include "debug_output.h"
#include "kernel_state.h"
#include "leftovers.h"
#include "loader.h"
#include "pool.h"

#include <ntsim/faults.h>
#include <ntsim/hal.h>

#include <cstdio>
#include <cstdlib>

namespace ntsim::kernel {
namespace {

// Boot and shutdown follow each other; requests never take this lock.
std::mutex &BootLock()
{
    static std::mutex *lock = new std::mutex;
    return *lock;
}

void PrintLeftovers(const char *when, const Leftovers &left)
{
    for (const std::string &line : left.Describe())
        fprintf(stderr, "ntsim: %s: left behind: %s\n", when, line.c_str());
}

void ShutdownAtExit()
{
    PrintLeftovers("shutdown", Shutdown());
}

// An explicit boot starts the fault plan afresh, so that call counts start at the boot. A lazy
// boot happens inside a caller's first open, whose own calls are already counted: it only adds
// the machine file's faults.
enum class FaultCounts { Reset, Keep };

BootResult BootLocked(const MachineConfig &config, const std::vector<std::string> &driverPaths,
                      FaultCounts counts)
{
    detail::KernelState &kernel = detail::Kernel();
    {
        std::lock_guard guard(kernel.lock);
        if (kernel.booted)
            return {STATUS_IMAGE_ALREADY_LOADED, {}};
        kernel.booted = true;
    }
    detail::ClearDebugOutput();
    detail::OpenDebugLog();
    FaultPlan &faults = FaultPlan::Instance();
    if (counts == FaultCounts::Reset)
        faults.Reset();
    for (const auto &[operation, nthCall] : config.faults)
        faults.Arm(operation, nthCall);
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
    static bool exitHandlerInstalled = false;
    if (!exitHandlerInstalled) {
        exitHandlerInstalled = true;
        atexit(ShutdownAtExit);
    }
    return result;
}

} // namespace

BootResult Boot(const MachineConfig &config, const std::vector<std::string> &driverPaths)
{
    std::lock_guard guard(BootLock());
    return BootLocked(config, driverPaths, FaultCounts::Reset);
}

Leftovers Shutdown()
{
    std::lock_guard guard(BootLock());
    detail::KernelState &kernel = detail::Kernel();
    std::vector<std::unique_ptr<detail::LoadedDriver>> drivers;
    {
        std::lock_guard kernelGuard(kernel.lock);
        if (!kernel.booted)
            return {};
        drivers.swap(kernel.drivers);
    }
    detail::CloseAllFiles();
    for (auto driver = drivers.rbegin(); driver != drivers.rend(); ++driver)
        detail::UnloadDriver(**driver);
    Leftovers left = detail::CollectLeftovers();
    {
        std::lock_guard kernelGuard(kernel.lock);
        detail::ClearObjects(kernel);
        kernel.booted = false;
    }
    detail::FreeAllPool();
    // Mappings that a driver forgot end with the machine they stood for.
    for (const hal::IoSpaceMapping &mapping : hal::LiveMappings())
        MmUnmapIoSpace(const_cast<void *>(mapping.address), mapping.length);
    drivers.clear();
    InstallMachine(nullptr);
    detail::CloseDebugLog();
    return left;
}

bool Booted()
{
    detail::KernelState &kernel = detail::Kernel();
    std::lock_guard guard(kernel.lock);
    return kernel.booted;
}

} // namespace ntsim::kernel

namespace ntsim::kernel::detail {

bool EnsureBooted()
{
    std::lock_guard guard(BootLock());
    if (Booted())
        return true;
    std::string error;
    std::optional<MachineConfig> config = MachineConfigFromEnvironment(error);
    if (!config) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    BootResult result = BootLocked(*config, {}, FaultCounts::Keep);
    PrintLeftovers("driver load", result.leftBehind);
    return true;
}

} // namespace ntsim::kernel::detail

// The driver loader: a driver is a loadable module that exports DriverEntry.
#pragma once

#include "kernel_state.h"

#include <memory>
#include <string>

namespace ntsim::kernel::detail {

// Loads the module and runs its DriverEntry. On success the driver is in `driver`; a driver
// whose load failed is closed again without its unload routine and is kept in `driver` only as
// the owner of what it left behind (its request routines taken away).
NTSTATUS LoadDriver(const std::string &path, std::unique_ptr<LoadedDriver> &driver);

// Runs the unload routine of a loaded driver and closes its module.
void UnloadDriver(LoadedDriver &driver);

} // namespace ntsim::kernel::detail

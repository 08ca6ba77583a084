// What the kernel's lifetime asks of its debug output, wherever that is kept: a fresh start at
// each boot, and everything printed written out at shutdown.
#pragma once

namespace ntsim::kernel::detail {

class DebugOutputControl {
public:
    // Forgets what an earlier boot printed and starts the copy to NTSIM_DBGLOG.
    virtual void Begin() = 0;
    // Writes out everything printed so far and stops the copy; the texts stay readable.
    virtual void End() = 0;

protected:
    ~DebugOutputControl() = default;
};

// The debug output of this kernel.
DebugOutputControl &KernelDebugOutput();

} // namespace ntsim::kernel::detail

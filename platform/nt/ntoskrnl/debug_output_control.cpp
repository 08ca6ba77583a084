#include "debug_output_control.h"

#include "debug_output.h"

namespace ntsim::kernel::detail {
namespace {

class DeferredDebugOutput final : public DebugOutputControl {
public:
    void Begin() override
    {
        ClearDebugOutput();
        OpenDebugLog();
    }
    void End() override { CloseDebugLog(); }
};

} // namespace

DebugOutputControl &KernelDebugOutput()
{
    // Never destroyed: drivers unloaded while the process ends still print.
    static DeferredDebugOutput *output = new DeferredDebugOutput;
    return *output;
}

} // namespace ntsim::kernel::detail

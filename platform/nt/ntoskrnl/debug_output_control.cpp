// The kernel's side of its debug output, which lives in ../dbgprint: the lifetime's two calls
// and the readers of ntsim/kernel.h.
#include "debug_output_control.h"

#include <dbgprint/debug_output.h>

#include <ntsim/kernel.h>

#include <cstdlib>

namespace ntsim::kernel::detail {
namespace {

class DeferredDebugOutput final : public DebugOutputControl {
public:
    void Begin() override
    {
        dbgprint::KernelDebugOutput().Clear();
        dbgprint::KernelDebugOutput().OpenSink(getenv("NTSIM_DBGLOG"));
    }
    void End() override { dbgprint::KernelDebugOutput().CloseSink(); }
};

} // namespace

DebugOutputControl &KernelDebugOutput()
{
    // Never destroyed: drivers unloaded while the process ends still print.
    static DeferredDebugOutput *output = new DeferredDebugOutput;
    return *output;
}

} // namespace ntsim::kernel::detail

namespace ntsim::kernel {

std::string DebugOutput()
{
    return dbgprint::KernelDebugOutput().Read();
}

std::string TakeDebugOutput()
{
    return dbgprint::KernelDebugOutput().Take();
}

DebugReading DebugOutputAfter(uint64_t place)
{
    dbgprint::DebugOutput::Reading reading = dbgprint::KernelDebugOutput().ReadAfter(place);
    return {std::move(reading.text), reading.next, reading.missed};
}

} // namespace ntsim::kernel

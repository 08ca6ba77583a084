// Booting a machine of eight boards (the driver's load finds and sets up all eight) and
// shutting it down again (its unload removes them).
#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <benchmark/benchmark.h>

namespace {

ntsim::MachineConfig EightBoards()
{
    ntsim::MachineConfig config;
    for (unsigned slot = 0; slot < ntsim::kSlotCount; ++slot)
        config.slots.push_back(ntsim::DioBoardSlot(slot, {.base = static_cast<uint16_t>(0x300 + slot * 0x100)}));
    return config;
}

void LoadAndUnloadEightBoards(benchmark::State &state)
{
    ntsim::kernel::Shutdown();
    const ntsim::MachineConfig machine = EightBoards();
    for (auto _ : state) {
        if (ntsim::kernel::Boot(machine).status != STATUS_SUCCESS) {
            state.SkipWithError("the driver does not load");
            break;
        }
        ntsim::kernel::Shutdown();
        ntsim::kernel::TakeDebugOutput();
    }
}
BENCHMARK(LoadAndUnloadEightBoards)->Unit(benchmark::kMicrosecond);

} // namespace

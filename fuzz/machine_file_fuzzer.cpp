// The machine file parser on any bytes: the answer is a machine, or one line that names the file
// and says what is wrong; never both, never neither, never a crash.
#include "byte_stream.h"

#include <ntsim/faults.h>
#include <ntsim/machine.h>

#include <string>
#include <string_view>

namespace {

const std::string kSource = "fuzz.toml";

bool OneLine(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    std::optional<ntsim::MachineConfig> config =
        ntsim::ParseMachineText(std::string_view(reinterpret_cast<const char *>(data), size), kSource, error);
    if (!config) {
        FUZZ_CHECK(error.rfind(kSource + ": ", 0) == 0 && error.size() > kSource.size() + 2);
        FUZZ_CHECK(OneLine(error));
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(config->source == kSource);
    // What the parser accepted is a machine that can be built and answers for each of its slots.
    ntsim::Machine machine(*config);
    for (const ntsim::SlotConfig &slot : config->slots) {
        FUZZ_CHECK(slot.number < 8);
        std::optional<std::array<uint8_t, 6>> pos = machine.PosData(slot.number);
        FUZZ_CHECK(pos && (*pos)[0] == (slot.adapter & 0xFF) && (*pos)[1] == slot.adapter >> 8);
    }
    for (const ntsim::ClaimRange &claim : config->claims)
        FUZZ_CHECK(claim.length > 0 && claim.start + claim.length <= ntsim::kIoSpaceSize);
    for (const auto &[operation, call] : config->faults)
        FUZZ_CHECK(ntsim::FaultPlan::OperationNamed(ntsim::FaultPlan::NameOf(operation)) == operation &&
                   call >= 1);
    return 0;
}

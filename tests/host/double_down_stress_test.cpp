// Many rounds of two `ntsim down` at once: the stop that comes second must never wait on the
// first, whichever moment of the host's stop it meets.
#include "ntsim_host_fixture.h"

namespace {

TEST_F(NtsimHost, TwoDownsAtOnceNeverHoldTheHost)
{
    constexpr int kRounds = 100;
    int faults = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string why;
        if (!TwoDownsAtOnce(std::to_string(round), std::chrono::seconds(15), why)) {
            ++faults;
            ADD_FAILURE() << why;
        }
    }
    RecordProperty("rounds", kRounds);
    RecordProperty("faults", faults);
    printf("two downs at once: %d rounds, %d faults\n", kRounds, faults);
}

} // namespace

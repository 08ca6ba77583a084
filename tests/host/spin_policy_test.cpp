// How long a waiter of a request area spins before it sleeps, as it learns from its waits.
#include "channel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using ntsim::host::Crowding;
using ntsim::host::SpinPolicy;

// One wait reported to the policy and the exact spin expected right after it; a step starts from
// the state the steps before it left.
struct Step {
    // A 1 ms or a 20 ms wait halves the spin once, whatever its length. A 3us wait lifts 1us to
    // 6us, twice the wait, while 10us leaves 50us as it is.
    std::chrono::nanoseconds took;
    // Unknown keeps the last verdict: after Crowded the crowded spin holds until a Free.
    Crowding seen;
    std::chrono::nanoseconds spinAfter;
};

TEST(SpinPolicy, LearnsFromItsWaitsAndSpinsLongerOnACrowdedMachine)
{
    const struct {
        const char *what;
        // Halving stops here: 1562ns would give 781ns, so 1us stands. With 0ns, integer division
        // ends at 1ns / 2 = 0.
        std::chrono::nanoseconds least;
        // Halving goes on beneath the crowded spin: from 6250ns, four more long waits make 390ns,
        // which shows once Free comes.
        std::vector<Step> steps;
    } cases[] = {
        {"a peer in a loop keeps the spin that catches it",
         0ns,
         {{300ns, Crowding::Unknown, 50us}, {10us, Crowding::Free, 50us}}},
        {"far-apart requests halve it down to the least, a quick answer brings it back",
         1us,
         {{1ms, Crowding::Unknown, 25us},
          {1ms, Crowding::Unknown, 12500ns},
          {1ms, Crowding::Free, 6250ns},
          {1ms, Crowding::Unknown, 3125ns},
          {1ms, Crowding::Unknown, 1562ns},
          {1ms, Crowding::Unknown, 1us},
          {1ms, Crowding::Unknown, 1us},
          {3us, Crowding::Unknown, 6us}}},
        {"a host's thread between far-apart requests spins not at all",
         0ns,
         {{1ms, Crowding::Unknown, 25us}, {1ms, Crowding::Unknown, 12500ns}, {20ms, Crowding::Unknown, 6250ns},
          {1ms, Crowding::Unknown, 3125ns}, {1ms, Crowding::Unknown, 1562ns}, {1ms, Crowding::Unknown, 781ns},
          {1ms, Crowding::Unknown, 390ns}, {1ms, Crowding::Unknown, 195ns}, {1ms, Crowding::Unknown, 97ns},
          {1ms, Crowding::Unknown, 48ns}, {1ms, Crowding::Unknown, 24ns}, {1ms, Crowding::Unknown, 12ns},
          {1ms, Crowding::Unknown, 6ns}, {1ms, Crowding::Unknown, 3ns}, {1ms, Crowding::Unknown, 1ns},
          {1ms, Crowding::Unknown, 0ns}}},
        {"on a crowded machine it never falls below the crowded spin, until its yields come back",
         0ns,
         {{1ms, Crowding::Unknown, 25us}, {1ms, Crowding::Unknown, 12500ns}, {1ms, Crowding::Unknown, 6250ns},
          {1ms, Crowding::Crowded, SpinPolicy::kCrowdedSpin}, {1ms, Crowding::Unknown, SpinPolicy::kCrowdedSpin},
          {1ms, Crowding::Unknown, SpinPolicy::kCrowdedSpin}, {1ms, Crowding::Free, 390ns}}},
    };
    for (const auto &c : cases) {
        // Each case needs a fresh policy, which starts at 50us, so a first 1 ms wait gives 25us.
        SpinPolicy policy(c.least, 50us);
        int step = 0;
        for (const Step &wait : c.steps) {
            policy.Waited(wait.took, wait.seen);
            EXPECT_EQ(policy.Spin(), wait.spinAfter) << c.what << ", step " << step;
            ++step;
        }
    }
}

} // namespace

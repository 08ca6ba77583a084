// Timed stimulus as the commands take it: pulses, toggles and sequences made into the plans that
// the host plays, and a one-line error for each that means nothing.
#include "line_syntax.h"
#include "stimulus_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ntsim::host::TimedPlan;

// "at:port/mask=levels" for each drive, "r" for a release, "~" for a restore; the rounds and
// the period in microseconds.
std::string Shown(const TimedPlan &plan)
{
    std::string text;
    for (const auto &step : plan.steps) {
        char drive[48];
        // Times are kept in nanoseconds and shown in whole microseconds, so a step at 10 ms reads
        // 10000 and any remainder below 1 us is dropped. A step with both flags set shows only
        // "~". The levels are printed for a release too, which is why an expected text can hold
        // "=ffr".
        snprintf(drive, sizeof drive, "%llu:%u/%02x=%02x%s ", static_cast<unsigned long long>(step.at / 1000),
                 step.drive.port, step.drive.mask, step.drive.levels,
                 step.restore ? "~" : step.drive.release ? "r" : "");
        text += drive;
    }
    // Rounds of 0 stand for a plan that goes round until it is stopped, shown as "x0".
    return text + "x" + std::to_string(plan.rounds) + " every " + std::to_string(plan.period / 1000);
}

struct PlanCase {
    const char *name;
    std::string periods; // for a toggle
    std::string text;    // for a sequence
    const char *plan;    // as Shown() gives it, or null for an error
    // Looked for anywhere in the message, and read only when plan is null, so a case sets exactly
    // one of the two.
    const char *error;
};

// The plan that the case expects, or its error.
void ExpectPlan(const std::optional<TimedPlan> &plan, const std::string &error, const PlanCase &c)
{
    if (c.plan) {
        // A failed ASSERT leaves only this function, before the empty plan is dereferenced; the
        // caller's loop goes on to its next case.
        ASSERT_TRUE(plan) << error;
        EXPECT_EQ(Shown(*plan), c.plan);
    } else {
        EXPECT_FALSE(plan);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(StimulusSyntax, TogglesAndSequencesBecomePlansOrOneLineErrors)
{
    // Each case toggles B0=0, which is port 1, mask 01: the given level comes first, then its
    // opposite after each period. With 100ms,50ms the line changes at 100000 and the round lasts
    // 150000. A single period serves both halves, so 1ms gives a round of 2000. A last period of 0
    // ends the plan at its final level: 250us and 1s put the changes at 250 and 1000250.
    const PlanCase toggles[] = {
        {"two periods, over and over", "100ms,50ms", "", "0:1/01=00 100000:1/01=01 x0 every 150000", nullptr},
        {"one period goes round twice", "1ms", "", "0:1/01=00 1000:1/01=01 x0 every 2000", nullptr},
        {"once through", "250us,1s,0", "", "0:1/01=00 250:1/01=01 1000250:1/01=00 x1 every 0", nullptr},
        {"a zero inside", "1ms,0,1ms", "", nullptr, "only the last period may be 0"},
        {"no unit", "10", "", nullptr, "--toggle 10: not a duration"},
    };
    for (const PlanCase &c : toggles) {
        SCOPED_TRACE(c.name);
        std::string error;
        ntsim::tool::Naming naming;
        auto plan = ntsim::tool::TogglePlan(c.periods, std::vector<std::string>{"B0=0"}, naming, error);
        ExpectPlan(plan, error, c);
    }
    // Assignments on one line share its time but become separate steps, as both drives at 5000
    // show. Without an end, the period is the time of the last step, 2 us in the second case.
    // Blank lines count in the line number of an error.
    const PlanCase sequences[] = {
        {"strobes of a port, ten times", "",
         "# a strobe\nat 0ms B=0x01\nat 5ms B=0x03 C4=0   # and STB A\nat 7ms release C4\nat 10ms end\nrepeat 10\n",
         "0:1/ff=01 5000:1/ff=03 5000:2/10=00 7000:2/10=ffr x10 every 10000", nullptr},
        {"once, without an end", "", "at 1us A0=1\nat 2us A0=0\n", "1:0/01=01 2:0/01=00 x1 every 2", nullptr},
        {"forever", "", "at 0s C=0\nat 1s end\nrepeat forever\n", "0:2/ff=00 x0 every 1000000", nullptr},
        {"a repeat without its end", "", "at 0ms B=1\nat 5ms B=2\nrepeat 2\n", nullptr, "needs its end after its last step"},
        {"steps out of order", "", "at 5ms B=1\nat 1ms B=2\n", nullptr, "line 2: 1ms: the steps come in the order"},
        {"a word that means nothing", "", "\nat 0ms B=1\nsoon B=2\n", nullptr, "line 3: write at DURATION"},
        {"a wrong assignment", "", "at 0ms D=1\n", nullptr, "line 1: D=1: "},
        {"nothing", "", "# empty\n", nullptr, "no step"},
    };
    for (const PlanCase &c : sequences) {
        SCOPED_TRACE(c.name);
        std::string error;
        ntsim::tool::Naming naming;
        auto plan = ntsim::tool::SequencePlan(c.text, naming, error);
        ExpectPlan(plan, error, c);
    }
}

TEST(StimulusSyntax, APulseGivesItsLinesBackAfterItsLength)
{
    std::string error;
    ntsim::tool::Naming naming;
    auto plan = ntsim::tool::PulsePlan(std::vector<std::string>{"B0=0", "C=0x5a"}, 10ms, naming, error);
    ASSERT_TRUE(plan) << error;
    // The restoring steps repeat the mask and levels of the drives they undo, at the pulse's
    // length of 10000 us.
    EXPECT_EQ(Shown(*plan), "0:1/01=00 0:2/ff=5a 10000:1/01=00~ 10000:2/ff=5a~ x1 every 0");
    EXPECT_FALSE(ntsim::tool::PulsePlan(std::vector<std::string>{"B0=0"}, 0ms, naming, error));
    EXPECT_EQ(error, "a pulse lasts more than no time");
}

TEST(StimulusSyntax, DurationsTakeMicrosecondsMillisecondsAndSeconds)
{
    std::string error;
    // An empty result compares unequal to any duration, so a failed parse fails the check without
    // being dereferenced.
    EXPECT_EQ(ntsim::tool::ParseDuration("250us", error), 250us);
    EXPECT_EQ(ntsim::tool::ParseDuration("10ms", error), 10ms);
    EXPECT_EQ(ntsim::tool::ParseDuration("1.5s", error), 1500ms);
    // In turn: no unit, no number, a sign, a second point, a space before the unit, an unknown
    // unit.
    for (const char *wrong : {"10", "ms", "-1ms", "1.5.2s", "10 ms", "1h"}) {
        EXPECT_FALSE(ntsim::tool::ParseDuration(wrong, error)) << wrong;
        EXPECT_EQ(error, std::string(wrong) + ": not a duration (write a number and its unit: 250us, 10ms, 1.5s)");
    }
}

} // namespace

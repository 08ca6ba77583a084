// The same scripted session on a virtual clock, many times over and on however loaded a machine:
// each run prints what the first did, and its trace, watch and debug output are the first's, byte
// for byte.
#include "virtual_clock_session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(VirtualClockStress, RunAfterRunTheSameSessionGivesTheSameTraceWatchAndDebugOutput)
{
    constexpr int kRuns = 100;
    const fs::path dir = ScratchFolder();
    const ntsim::test::ScriptedSession first = ntsim::test::RunScriptedSession(NTSIM_PROGRAM, TIMER_PROGRAM, dir, "run0");
    ASSERT_EQ(first.ran.status, 0) << first.ran.out << first.ran.err;
    int failed = 0, differed = 0;
    std::string firstDifference;
    for (int run = 1; run < kRuns; ++run) {
        const ntsim::test::ScriptedSession again =
            ntsim::test::RunScriptedSession(NTSIM_PROGRAM, TIMER_PROGRAM, dir, "run" + std::to_string(run));
        if (again.ran.status != 0) {
            ++failed;
            continue;
        }
        const std::pair<const char *, std::pair<const std::string *, const std::string *>> parts[] = {
            {"output", {&first.ran.out, &again.ran.out}}, {"trace", {&first.vcd, &again.vcd}},
            {"record of 15 ms", {&first.span, &again.span}}, {"watch", {&first.watch, &again.watch}},
            {"debug output", {&first.debug, &again.debug}}};
        bool same = true;
        for (const auto &[name, texts] : parts)
            if (*texts.first != *texts.second && same) {
                same = false;
                if (firstDifference.empty())
                    firstDifference = "run " + std::to_string(run) + "'s " + name + ":\n" + *texts.second +
                                      "\nthe first run's:\n" + *texts.first;
            }
        differed += same ? 0 : 1;
    }
    EXPECT_EQ(failed, 0) << failed << " of " << kRuns - 1 << " runs failed";
    EXPECT_EQ(differed, 0) << differed << " of " << kRuns - 1 << " runs differed from the first; " << firstDifference;
    fs::remove_all(dir);
}

} // namespace

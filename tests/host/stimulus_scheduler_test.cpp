// The host's player of timed stimulus on a clock that the test moves on by hand: each step is
// done when the clock reaches its time and not before, rounds follow their period, and a plan
// that is cancelled does nothing more. On the platform's virtual clock an advance plays a plan
// whose first step is not due at once.
#include "stimulus_scheduler.h"

#include <ntsim/clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace ntsim::host {
namespace {

using namespace std::chrono_literals;
constexpr uint64_t kMs = 1000000;
constexpr unsigned kSlot = 0;

class HandClock final : public MachineClock {
public:
    uint64_t Now() const override { return now_.load(); }
    void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake, uint64_t) override
    {
        mutex_ = lock.mutex();
        wake_ = &wake;
        wake.wait(lock);
    }
    // Moves the clock to `time` and wakes whoever waits on it: under the waiter's lock, so that
    // it cannot miss the move between its look at the time and its wait.
    void MoveTo(uint64_t time)
    {
        if (std::mutex *mutex = mutex_.load()) {
            std::lock_guard waiting(*mutex);
            now_ = time;
        } else {
            now_ = time;
        }
        if (std::condition_variable *wake = wake_.load())
            wake->notify_all();
    }

private:
    std::atomic<uint64_t> now_{0};
    std::atomic<std::mutex *> mutex_{nullptr};
    std::atomic<std::condition_variable *> wake_{nullptr};
};

// B0's changes and the hand clock's time when each came.
struct Changes final : MachineObserver {
    explicit Changes(const MachineClock &c) : clock(c) {}
    void OnLineChange(const LineChange &change, uint64_t) override
    {
        std::lock_guard guard(lock);
        seen.push_back({change.to, clock.Now()});
    }
    // Waits (5 s at most) until `count` changes came.
    std::vector<std::pair<int, uint64_t>> AwaitCount(size_t count)
    {
        for (int attempt = 0; attempt < 5000; ++attempt) {
            {
                std::lock_guard guard(lock);
                if (seen.size() >= count)
                    return seen;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard guard(lock);
        return seen;
    }
    const MachineClock &clock;
    std::mutex lock;
    std::vector<std::pair<int, uint64_t>> seen;
};

TEST(StimulusScheduler, PlaysEachStepWhenTheClockReachesItsTimeRoundAfterRound)
{
    MachineConfig config;
    config.slots = {DioBoardSlot(kSlot)};
    Machine machine(config);
    HandClock clock;
    Changes changes(clock);
    machine.AddObserver(&changes);
    StimulusScheduler scheduler(clock);

    StimulusPlan plan;
    plan.steps = {{0, {{kSlot, 1, 0x01, 0x00, false}}}, {10 * kMs, {{kSlot, 1, 0x01, 0x01, false}}}};
    plan.period = 20 * kMs;
    plan.rounds = 2;
    std::atomic<bool> played{false};
    uint64_t lastStep = 0, worstLate = 1, start = 0;
    clock.MoveTo(5 * kMs);
    ASSERT_NE(scheduler.Play(machine, plan,
                             [&](uint64_t last, uint64_t late) {
                                 lastStep = last;
                                 worstLate = late;
                                 played = true;
                             },
                             start),
              0u);
    using Seen = std::vector<std::pair<int, uint64_t>>;
    EXPECT_EQ(changes.AwaitCount(1), (Seen{{0, 5 * kMs}}));
    // Short of a step's time, then at it: a step done early would bear the earlier time.
    const std::pair<uint64_t, uint64_t> moves[] = {{9, 15}, {24, 25}, {34, 35}};
    size_t count = 1;
    for (const auto &[before, due] : moves) {
        clock.MoveTo(before * kMs);
        std::this_thread::sleep_for(20ms);
        clock.MoveTo(due * kMs);
        changes.AwaitCount(++count);
    }
    EXPECT_EQ(changes.AwaitCount(4), (Seen{{0, 5 * kMs}, {1, 15 * kMs}, {0, 25 * kMs}, {1, 35 * kMs}}));
    for (int attempt = 0; attempt < 5000 && !played; ++attempt)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(played);
    EXPECT_EQ(lastStep, 35 * kMs);
    EXPECT_EQ(worstLate, 0u);

    // A plan played until cancelled does nothing once Cancel returns.
    plan.rounds = 0;
    uint64_t forever = scheduler.Play(machine, plan, [](uint64_t, uint64_t) {}, start);
    changes.AwaitCount(5);
    clock.MoveTo(45 * kMs);
    changes.AwaitCount(6);
    scheduler.Cancel(forever);
    clock.MoveTo(200 * kMs);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(changes.AwaitCount(6).size(), 6u);
    machine.RemoveObserver(&changes);
}

// A first step that takes a while to reach the lines (the machine busy with another's cycle)
// moves the rest of the plan with it: no span of the plan is shorter on the lines than asked.
TEST(StimulusScheduler, AFirstStepThatReachesTheLinesLateMovesThePlanWithIt)
{
    MachineConfig config;
    config.slots = {DioBoardSlot(kSlot)};
    Machine machine(config);
    HandClock clock;
    // The clock moves on while the first step is being done: it reaches the lines at 3 ms.
    struct SlowFirstStep final : MachineObserver {
        explicit SlowFirstStep(HandClock &c) : clock(c) {}
        void OnLineChange(const LineChange &, uint64_t) override
        {
            if (!moved.exchange(true))
                clock.MoveTo(3 * kMs);
        }
        HandClock &clock;
        std::atomic<bool> moved{false};
    } slow(clock);
    machine.AddObserver(&slow);
    Changes changes(clock);
    machine.AddObserver(&changes);
    StimulusScheduler scheduler(clock);

    StimulusPlan plan;
    plan.steps = {{0, {{kSlot, 1, 0x01, 0x00, false}}}, {10 * kMs, {{kSlot, 1, 0x01, 0x01, false}}}};
    plan.rounds = 1;
    uint64_t start = 0;
    ASSERT_NE(scheduler.Play(machine, plan, [](uint64_t, uint64_t) {}, start), 0u);
    using Seen = std::vector<std::pair<int, uint64_t>>;
    EXPECT_EQ(changes.AwaitCount(1), (Seen{{0, 3 * kMs}}));
    clock.MoveTo(10 * kMs);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(changes.AwaitCount(1).size(), 1u) << "the second step came 7 ms after the first";
    clock.MoveTo(13 * kMs);
    EXPECT_EQ(changes.AwaitCount(2), (Seen{{0, 3 * kMs}, {1, 13 * kMs}}));
    machine.RemoveObserver(&changes);
    machine.RemoveObserver(&slow);
}

// A plan that comes is work for an advance until the scheduler has taken it up, not until its
// first step is done: a first step due later is then played at its own time, and the rest
// follow at theirs.
TEST(StimulusScheduler, AnAdvancePlaysAPlanWhoseFirstStepIsDueLaterEachStepAtItsTime)
{
    VirtualClock virtualClock;
    MachineConfig config;
    config.slots = {DioBoardSlot(kSlot)};
    Machine machine(config);
    Changes changes(TheMachineClock());
    machine.AddObserver(&changes);
    StimulusScheduler scheduler(TheMachineClock());

    StimulusPlan plan;
    plan.steps = {{5 * kMs, {{kSlot, 1, 0x01, 0x00, false}}}, {10 * kMs, {{kSlot, 1, 0x01, 0x01, false}}}};
    uint64_t start = 0;
    ASSERT_NE(scheduler.Play(machine, plan, [](uint64_t, uint64_t) {}, start), 0u);
    auto advanced = std::async(std::launch::async, [] { return clock::Advance(20 * kMs); });
    if (advanced.wait_for(10s) != std::future_status::ready) {
        fprintf(stderr, "the advance waits for the plan's first step, which only the advance brings\n");
        std::abort();
    }
    EXPECT_EQ(advanced.get(), 20 * kMs);
    using Seen = std::vector<std::pair<int, uint64_t>>;
    EXPECT_EQ(changes.AwaitCount(2), (Seen{{0, 5 * kMs}, {1, 10 * kMs}}));
    machine.RemoveObserver(&changes);
}

} // namespace
} // namespace ntsim::host

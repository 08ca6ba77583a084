// The machine's clock of one process, virtual: sleeps, the kernel's waits and alarms end at their
// due times, in order, and an advance returns only when what fell due has run to its end.
#include "win32_calls.h"

#include <ntddk.h>

#include <ntsim/clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class VirtualClockTest : public ::testing::Test {
protected:
    ntsim::VirtualClock clock;

    // What the threads did, with the tick count at which they did it, in order.
    std::mutex lock;
    std::vector<std::string> seen;
    void Saw(const std::string &what)
    {
        std::lock_guard guard(lock);
        seen.push_back(what + "@" + std::to_string(Win32TickCount()));
    }
    std::vector<std::string> Seen()
    {
        std::lock_guard guard(lock);
        return seen;
    }
    // Until a thread that is starting has begun the wait that falls due at `ms`.
    static void AwaitDue(uint64_t ms)
    {
        while (ntsim::clock::NextDue() != ms * ntsim::clock::kMillisecond)
            std::this_thread::yield();
    }
};

LARGE_INTEGER Relative(LONGLONG ms)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -ms * 10000;
    return interval;
}

KEVENT g_event;

// Each way of waiting on the clock ends exactly when its time comes, not a tick before, and the
// advance that reaches it returns only after the waiter has done what it does next.
TEST_F(VirtualClockTest, WaitsEndAtTheirDueTime)
{
    struct Case {
        const char *name;
        std::function<NTSTATUS(LONGLONG ms)> wait;
        NTSTATUS result;
    };
    const Case cases[] = {
        {"Sleep", [](LONGLONG ms) { Win32Sleep(uint32_t(ms)); return STATUS_SUCCESS; }, STATUS_SUCCESS},
        {"KeDelayExecutionThread",
         [](LONGLONG ms) {
             LARGE_INTEGER interval = Relative(ms);
             return KeDelayExecutionThread(KernelMode, FALSE, &interval);
         },
         STATUS_SUCCESS},
        {"KeWaitForSingleObject",
         [](LONGLONG ms) {
             KeInitializeEvent(&g_event, NotificationEvent, FALSE);
             LARGE_INTEGER timeout = Relative(ms);
             return KeWaitForSingleObject(&g_event, Executive, KernelMode, FALSE, &timeout);
         },
         STATUS_TIMEOUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t start = Win32TickCount();
        std::atomic<bool> done{false};
        NTSTATUS result = STATUS_UNSUCCESSFUL;
        std::thread waiter([&] {
            result = c.wait(250);
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // work that takes its time
            Saw(c.name);
            done = true;
        });
        AwaitDue(start + 250);
        clock.Advance(249);
        EXPECT_FALSE(done);
        clock.Advance(1);
        EXPECT_TRUE(done) << "the advance returned before the waiter had run";
        waiter.join();
        ASSERT_FALSE(Seen().empty());
        EXPECT_EQ(Seen().back(), std::string(c.name) + "@" + std::to_string(start + 250));
        EXPECT_EQ(result, c.result);
    }
}

// An event set before the timeout ends the wait then, and its timeout is due no more.
TEST_F(VirtualClockTest, AWaitThatIsSignalledEndsAtTheSignal)
{
    KeInitializeEvent(&g_event, SynchronizationEvent, FALSE);
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    std::thread waiter([&] {
        LARGE_INTEGER timeout = Relative(1000);
        result = KeWaitForSingleObject(&g_event, Executive, KernelMode, FALSE, &timeout);
        Saw("woke");
    });
    AwaitDue(1000);
    clock.Advance(100);
    KeSetEvent(&g_event, 0, FALSE);
    waiter.join();
    EXPECT_EQ(result, STATUS_SUCCESS);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"woke@100"}));
    EXPECT_EQ(KeReadStateEvent(&g_event), 0) << "a synchronization event is cleared by the wait it ends";
    EXPECT_EQ(ntsim::clock::NextDue(), ntsim::clock::kNever);
}

// Threads that sleep in loops of different periods wake in the order of their due times; at the
// same due time, the one whose sleep began first.
TEST_F(VirtualClockTest, SleepersOfDifferentPeriodsWakeInTimeOrder)
{
    auto sleeper = [this](const char *name, uint32_t period, int times) {
        for (int k = 0; k < times; ++k) {
            Win32Sleep(period);
            Saw(name);
        }
    };
    std::thread b(sleeper, "b", 50, 3);
    AwaitDue(50);
    std::thread a(sleeper, "a", 30, 5);
    AwaitDue(30);
    clock.Advance(150);
    a.join();
    b.join();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"a@30", "b@50", "a@60", "a@90", "b@100", "a@120", "b@150",
                                                "a@150"}));
}

// The kernel's time follows the clock: a virtual machine boots on 1 January 2000.
TEST_F(VirtualClockTest, KernelTimeIsTheClocks)
{
    LARGE_INTEGER before, after, ticks;
    KeQuerySystemTime(&before);
    clock.Advance(1500);
    KeQuerySystemTime(&after);
    KeQueryTickCount(&ticks);
    EXPECT_EQ(before.QuadPart, 125911584000000000LL);
    EXPECT_EQ(after.QuadPart - before.QuadPart, 1500 * 10000);
    EXPECT_EQ(ticks.QuadPart * KeQueryTimeIncrement(), 1500 * 10000);
}

} // namespace

#include "ntsim/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace ntsim {
namespace {

class FaultPlanTest : public testing::Test {
protected:
    void SetUp() override { plan.Reset(); }
    void TearDown() override { plan.Reset(); }
    FaultPlan &plan = FaultPlan::Instance();
};

TEST_F(FaultPlanTest, FailsExactlyTheArmedCallOfThatOperation)
{
    plan.Arm(ntsim::Failable::IoCreateDevice, 3);
    std::vector<bool> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(plan.ShouldFail(ntsim::Failable::IoCreateDevice));
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_FALSE(plan.ShouldFail(ntsim::Failable::IoCreateSymbolicLink));
    EXPECT_FALSE(plan.ShouldFail(ntsim::Failable::IoCreateSymbolicLink));
    EXPECT_FALSE(plan.ShouldFail(ntsim::Failable::IoCreateSymbolicLink));
}

TEST_F(FaultPlanTest, CountsEveryCallArmedOrNotUntilReset)
{
    for (int i = 0; i < 4; ++i)
        plan.ShouldFail(Failable::HalGetBusData);
    plan.ShouldFail(Failable::MmMapIoSpace);
    EXPECT_EQ(plan.Calls(Failable::HalGetBusData), 4u);
    EXPECT_EQ(plan.Calls(Failable::IoCreateDevice), 0u);
    EXPECT_EQ(plan.AllCalls(), (std::map<Failable, unsigned>{{Failable::HalGetBusData, 4},
                                                             {Failable::MmMapIoSpace, 1}}));

    plan.Arm(Failable::HalGetBusData, 1);
    plan.Reset();
    EXPECT_TRUE(plan.AllCalls().empty());
    EXPECT_FALSE(plan.ShouldFail(Failable::HalGetBusData)); // disarmed
}

TEST_F(FaultPlanTest, CallsAreCountedFromResetSoAnArmedCallCanComeLater)
{
    plan.ShouldFail(ntsim::Failable::CloseHandle);
    plan.Arm(ntsim::Failable::CloseHandle, 2);
    EXPECT_TRUE(plan.ShouldFail(ntsim::Failable::CloseHandle));
}

TEST_F(FaultPlanTest, SeveralCallsOfOneOperationCanBeArmed)
{
    plan.Arm(ntsim::Failable::DeviceIoControl, 1);
    plan.Arm(ntsim::Failable::DeviceIoControl, 3);
    EXPECT_TRUE(plan.ShouldFail(ntsim::Failable::DeviceIoControl));
    EXPECT_FALSE(plan.ShouldFail(ntsim::Failable::DeviceIoControl));
    EXPECT_TRUE(plan.ShouldFail(ntsim::Failable::DeviceIoControl));
}

// A machine file names operations by their platform function names, exactly.
TEST_F(FaultPlanTest, KnowsThePlatformOperationsByName)
{
    const auto operations = FaultPlan::Operations();
    EXPECT_EQ(operations.size(), 13u);
    std::vector<std::string_view> names;
    for (Failable operation : operations) {
        names.push_back(FaultPlan::NameOf(operation));
        EXPECT_EQ(FaultPlan::OperationNamed(FaultPlan::NameOf(operation)), operation);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "HalGetBusData", "HalTranslateBusAddress", "MmMapIoSpace", "IoCreateDevice",
                         "IoCreateSymbolicLink", "IoDeleteSymbolicLink", "IoReportResourceUsage",
                         "RtlAnsiStringToUnicodeString", "RtlAppendUnicodeStringToString",
                         "ExAllocatePoolWithTag", "CreateFileA", "DeviceIoControl", "CloseHandle"}));
    for (std::string_view name : {"", "iocreatedevice", "IoCreateDevic", "IoDeleteDevice"})
        EXPECT_FALSE(FaultPlan::OperationNamed(name)) << name;
}

// The armed call fails once, in exactly one of the threads, and no call goes uncounted.
TEST_F(FaultPlanTest, IsSharedSafelyByManyThreads)
{
    constexpr unsigned kThreads = 8, kCalls = 5000;
    plan.Arm(ntsim::Failable::DeviceIoControl, kThreads * kCalls / 2);
    std::atomic<unsigned> failures{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (unsigned i = 0; i < kCalls; ++i)
                failures += plan.ShouldFail(ntsim::Failable::DeviceIoControl) ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 1u);
    EXPECT_EQ(plan.Calls(ntsim::Failable::DeviceIoControl), kThreads * kCalls);
}

// Calls counted in other threads before anything was armed count towards the armed call, and
// towards Calls and AllCalls, as calls of this thread do.
TEST_F(FaultPlanTest, CountsTheCallsOfEveryThreadTowardsTheArmedCall)
{
    constexpr unsigned kThreads = 6, kCalls = 700;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (unsigned i = 0; i < kCalls; ++i)
                EXPECT_FALSE(plan.ShouldFail(Failable::CreateFileA));
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(plan.Calls(Failable::CreateFileA), kThreads * kCalls);
    EXPECT_EQ(plan.AllCalls(), (std::map<Failable, unsigned>{{Failable::CreateFileA, kThreads * kCalls}}));

    plan.Arm(Failable::CreateFileA, kThreads * kCalls + 2);
    EXPECT_FALSE(plan.ShouldFail(Failable::CreateFileA));
    EXPECT_TRUE(plan.ShouldFail(Failable::CreateFileA));
    EXPECT_FALSE(plan.ShouldFail(Failable::CreateFileA));
    EXPECT_EQ(plan.Calls(Failable::CreateFileA), kThreads * kCalls + 3);
}

} // namespace
} // namespace ntsim

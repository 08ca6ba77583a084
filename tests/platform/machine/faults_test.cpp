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
    plan.Arm("IoCreateDevice", 3);
    std::vector<bool> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(plan.ShouldFail("IoCreateDevice"));
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_FALSE(plan.ShouldFail("IoCreateSymbolicLink"));
    EXPECT_FALSE(plan.ShouldFail("IoCreateSymbolicLink"));
    EXPECT_FALSE(plan.ShouldFail("IoCreateSymbolicLink"));
}

TEST_F(FaultPlanTest, CountsEveryCallArmedOrNotUntilReset)
{
    for (int i = 0; i < 4; ++i)
        plan.ShouldFail("HalGetBusData");
    plan.ShouldFail("MmMapIoSpace");
    plan.ShouldFail("SomethingElse"); // counted too, though nothing can arm it from a file
    EXPECT_EQ(plan.Calls("HalGetBusData"), 4u);
    EXPECT_EQ(plan.Calls("IoCreateDevice"), 0u);
    EXPECT_EQ(plan.AllCalls(), (std::map<std::string, unsigned>{
                                   {"HalGetBusData", 4}, {"MmMapIoSpace", 1}, {"SomethingElse", 1}}));

    plan.Arm("HalGetBusData", 1);
    plan.Reset();
    EXPECT_TRUE(plan.AllCalls().empty());
    EXPECT_FALSE(plan.ShouldFail("HalGetBusData")); // disarmed
}

TEST_F(FaultPlanTest, CallsAreCountedFromResetSoAnArmedCallCanComeLater)
{
    plan.ShouldFail("CloseHandle");
    plan.Arm("CloseHandle", 2);
    EXPECT_TRUE(plan.ShouldFail("CloseHandle"));
}

TEST_F(FaultPlanTest, SeveralCallsOfOneOperationCanBeArmed)
{
    plan.Arm("DeviceIoControl", 1);
    plan.Arm("DeviceIoControl", 3);
    EXPECT_TRUE(plan.ShouldFail("DeviceIoControl"));
    EXPECT_FALSE(plan.ShouldFail("DeviceIoControl"));
    EXPECT_TRUE(plan.ShouldFail("DeviceIoControl"));
}

TEST_F(FaultPlanTest, KnowsThePlatformOperationsByName)
{
    const auto operations = FaultPlan::Operations();
    EXPECT_EQ(operations.size(), 13u);
    for (std::string_view name : {"HalGetBusData", "HalTranslateBusAddress", "MmMapIoSpace",
                                  "IoCreateDevice", "IoCreateSymbolicLink", "IoDeleteSymbolicLink",
                                  "IoReportResourceUsage", "RtlAnsiStringToUnicodeString",
                                  "RtlAppendUnicodeStringToString", "ExAllocatePoolWithTag",
                                  "CreateFileA", "DeviceIoControl", "CloseHandle"}) {
        EXPECT_TRUE(FaultPlan::IsOperation(name)) << name;
        EXPECT_NE(std::find(operations.begin(), operations.end(), name), operations.end()) << name;
    }
    for (std::string_view name : {"", "iocreatedevice", "IoCreateDevic", "IoDeleteDevice"})
        EXPECT_FALSE(FaultPlan::IsOperation(name)) << name;
}

// The armed call fails once, in exactly one of the threads, and no call goes uncounted.
TEST_F(FaultPlanTest, IsSharedSafelyByManyThreads)
{
    constexpr unsigned kThreads = 8, kCalls = 5000;
    plan.Arm("DeviceIoControl", kThreads * kCalls / 2);
    std::atomic<unsigned> failures{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (unsigned i = 0; i < kCalls; ++i)
                failures += plan.ShouldFail("DeviceIoControl") ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 1u);
    EXPECT_EQ(plan.Calls("DeviceIoControl"), kThreads * kCalls);
}

} // namespace
} // namespace ntsim

// The process's handle values, closing, the last error, and many threads at once.
#include "kernel32_fixture.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

TEST_F(Win32Devices, HandlesAreSmallMultiplesOfFourAndTheLowestFreeComesBack)
{
    HANDLE a = Open("\\\\.\\Zarn0");
    HANDLE b = Open("\\\\.\\Zarn0");
    HANDLE c = Open("\\\\.\\Zarn0");
    EXPECT_EQ(Value(a), 4u);
    EXPECT_EQ(Value(b), 8u);
    EXPECT_EQ(Value(c), 12u);

    ASSERT_TRUE(Close(c));
    ASSERT_TRUE(Close(a));
    EXPECT_EQ(Value(Open("\\\\.\\Zarn0")), 4u);
    EXPECT_EQ(Value(Open("\\\\.\\Zarn0")), 12u);
    EXPECT_EQ(Value(Open("\\\\.\\Zarn0")), 16u);
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 4u);
}

TEST_F(Win32Devices, ClosingAHandleThatIsNotOpenFailsAndHarmsNothing)
{
    HANDLE open = Open("\\\\.\\Zarn0");
    HANDLE closed = Open("\\\\.\\Zarn0");
    ASSERT_TRUE(Close(closed));

    for (HANDLE bad : {closed, HANDLE(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(5),
                       reinterpret_cast<HANDLE>(0x4000)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(bad)) << Value(bad);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << Value(bad);
    }
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u);
    std::array<uint8_t, 2> buffer{0, 0xFF};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(open, IOCTL_ZARN_READ_DIGITAL_PORT, buffer.data(), 2, buffer.data(), 2,
                                &returned, nullptr));
}

TEST_F(Win32Devices, InjectedCloseFailureKeepsTheHandleOpen)
{
    HANDLE handle = Open("\\\\.\\Zarn0");
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::CloseHandle, 1);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u);
    EXPECT_TRUE(Close(handle));
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
}

TEST(LastError, BelongsToEachThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_INVALID_HANDLE);
    });
    other.join();
    EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Win32Devices, ManyThreadsOpenUseAndCloseWithoutSharingAHandle)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::mutex lock;
    std::set<uintptr_t> live;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                HANDLE handle = CreateFileA("\\\\.\\Zarn0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
                if (handle == INVALID_HANDLE_VALUE) {
                    ++failures;
                    continue;
                }
                {
                    std::lock_guard guard(lock);
                    if (!live.insert(Value(handle)).second)
                        ++failures;
                }
                std::array<uint8_t, 2> buffer{1, 0xFF};
                DWORD returned = 0;
                if (!DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, buffer.data(), 2, buffer.data(), 2,
                                     &returned, nullptr) ||
                    returned != 2)
                    ++failures;
                {
                    std::lock_guard guard(lock);
                    live.erase(Value(handle));
                }
                if (!CloseHandle(handle))
                    ++failures;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
    EXPECT_LE(Value(Open("\\\\.\\Zarn0")), 4u * kThreads);
}

} // namespace

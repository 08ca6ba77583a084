#include "hal_fixture.h"

#include "ntsim/hal.h"
#include <nthal.h>

#include <atomic>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace ntsim {
namespace {

using IoSpace = HalTest;

const LONGLONG kWindow300 = static_cast<LONGLONG>(kIoSpaceMemoryWindow + 0x300);

TEST_F(IoSpace, PortAccessesAreIoCyclesAtThePortNumber)
{
    Machine &machine = Install(Boards());
    machine.StartRecording();
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x303), 0x80);
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x300), 0x77);
    EXPECT_EQ(READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x300)), 0x77);
    EXPECT_EQ(READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x302)), 0x00);
    EXPECT_EQ(machine.TakeRecord(), (std::vector<BusAccess>{
                                        {BusAccess::Kind::IoWrite, 0x303, 0x80},
                                        {BusAccess::Kind::IoWrite, 0x300, 0x77},
                                        {BusAccess::Kind::IoRead, 0x300, 0x77},
                                        {BusAccess::Kind::IoRead, 0x302, 0x00},
                                    }));
}

TEST_F(IoSpace, RegisterAccessesThroughAMappingReachTheBoardBehindIt)
{
    Machine &machine = Install(Boards(Translation::Memory));
    auto *base = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindow300), 16, MmNonCached));
    ASSERT_NE(base, nullptr);
    machine.StartRecording();
    WRITE_REGISTER_UCHAR(base + 3, 0x82);
    WRITE_REGISTER_UCHAR(base + 0, 0xA5);
    EXPECT_EQ(READ_REGISTER_UCHAR(base + 0), 0xA5);
    EXPECT_EQ(READ_REGISTER_UCHAR(base + 1), 0x34);
    EXPECT_EQ(READ_REGISTER_UCHAR(base + 15), 0xFF);
    EXPECT_EQ(machine.TakeRecord(),
              (std::vector<BusAccess>{
                  {BusAccess::Kind::MemoryWrite, kIoSpaceMemoryWindow + 0x303, 0x82},
                  {BusAccess::Kind::MemoryWrite, kIoSpaceMemoryWindow + 0x300, 0xA5},
                  {BusAccess::Kind::MemoryRead, kIoSpaceMemoryWindow + 0x300, 0xA5},
                  {BusAccess::Kind::MemoryRead, kIoSpaceMemoryWindow + 0x301, 0x34},
                  {BusAccess::Kind::MemoryRead, kIoSpaceMemoryWindow + 0x30F, 0xFF},
              }));
    MmUnmapIoSpace(base, 16);
}

// Past the end of a mapping, or after it ended, a register address leads nowhere: no cycle.
TEST_F(IoSpace, AddressesOutsideEveryMappingReachNoBoard)
{
    Machine &machine = Install(Boards(Translation::Memory));
    auto *base = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindow300), 4, MmNonCached));
    ASSERT_NE(base, nullptr);
    WRITE_REGISTER_UCHAR(base + 3, 0x80);
    machine.StartRecording();
    WRITE_REGISTER_UCHAR(base + 4, 0x80);
    EXPECT_EQ(READ_REGISTER_UCHAR(base + 4), 0xFF);
    MmUnmapIoSpace(base, 4);
    WRITE_REGISTER_UCHAR(base, 0x12);
    EXPECT_EQ(READ_REGISTER_UCHAR(base), 0xFF);
    EXPECT_TRUE(machine.TakeRecord().empty());
}

TEST_F(IoSpace, MappingsAreUniqueTrackedUntilUnmappedAndKeepThePageOffset)
{
    Install(Boards(Translation::Memory));
    std::set<PVOID> addresses;
    std::vector<PVOID> mapped;
    for (int i = 0; i < 4; ++i) {
        PVOID address = MmMapIoSpace(Physical(kWindow300), 16, MmNonCached);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(address) & 0xFFF, 0x300u);
        addresses.insert(address);
        mapped.push_back(address);
    }
    EXPECT_EQ(addresses.size(), 4u);

    auto live = hal::LiveMappings();
    ASSERT_EQ(live.size(), 4u);
    for (const hal::IoSpaceMapping &mapping : live) {
        EXPECT_TRUE(addresses.contains(const_cast<PVOID>(mapping.address)));
        EXPECT_EQ(mapping.physical, kIoSpaceMemoryWindow + 0x300);
        EXPECT_EQ(mapping.length, 16u);
    }

    MmUnmapIoSpace(mapped[1], 16);
    MmUnmapIoSpace(reinterpret_cast<PVOID>(0x1000), 16); // never mapped: nothing happens
    live = hal::LiveMappings();
    EXPECT_EQ(live.size(), 3u);
    for (const hal::IoSpaceMapping &mapping : live)
        EXPECT_NE(mapping.address, mapped[1]);

    for (PVOID address : {mapped[0], mapped[2], mapped[3]})
        MmUnmapIoSpace(address, 16);
    EXPECT_TRUE(hal::LiveMappings().empty());
}

// Register accesses through one mapping go on while other mappings come and go.
TEST_F(IoSpace, MappingsAndAccessesFromManyThreads)
{
    Machine &machine = Install(Boards(Translation::Memory));
    auto *base = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindow300), 16, MmNonCached));
    ASSERT_NE(base, nullptr);
    WRITE_REGISTER_UCHAR(base + 3, 0x80);
    machine.StartRecording();
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([base, t] {
            for (int i = 0; i < kRounds; ++i) {
                WRITE_REGISTER_UCHAR(base + t % 3, static_cast<UCHAR>(i));
                READ_REGISTER_UCHAR(base + t % 3);
            }
        });
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i)
                MmUnmapIoSpace(MmMapIoSpace(Physical(kWindow300 + 0x100), 16, MmNonCached), 16);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(machine.TakeRecord().size(), 4u * 2 * kRounds);
    ASSERT_EQ(hal::LiveMappings().size(), 1u);
    MmUnmapIoSpace(base, 16);
}

// A fork while other threads look mappings up: the child, which has none of those threads,
// maps, reads and unmaps at once (the mappings' locks are new in it), and the parent goes on.
TEST_F(IoSpace, AChildForkedWhileThreadsReadRegistersMapsAndReadsAtOnce)
{
    Install(Boards(Translation::Memory));
    auto *base = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindow300), 16, MmNonCached));
    ASSERT_NE(base, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load())
                READ_REGISTER_UCHAR(base + 1);
        });
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(10); // a lock the child cannot take would hang it
            auto *mine = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindow300), 16, MmNonCached));
            const bool read = mine && READ_REGISTER_UCHAR(mine + 1) == 0x34 && READ_REGISTER_UCHAR(base + 1) == 0x34;
            MmUnmapIoSpace(mine, 16);
            _exit(read && hal::LiveMappings().size() == 1 ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(READ_REGISTER_UCHAR(base + 1), 0x34);
    MmUnmapIoSpace(base, 16);
}

TEST_F(IoSpace, AMappedAddressCannotBeDereferenced)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Install(Boards(Translation::Memory));
    auto *base = static_cast<volatile UCHAR *>(MmMapIoSpace(Physical(kWindow300), 16, MmNonCached));
    ASSERT_NE(base, nullptr);
    EXPECT_DEATH((void)base[0], "");
    MmUnmapIoSpace(const_cast<UCHAR *>(base), 16);
}

TEST_F(IoSpace, MapRefusesNothingToMapAndFailsOnTheArmedCall)
{
    Install(Boards(Translation::Memory));
    EXPECT_EQ(MmMapIoSpace(Physical(kWindow300), 0, MmNonCached), nullptr);
    EXPECT_EQ(MmMapIoSpace(Physical(-1), 16, MmNonCached), nullptr);
    EXPECT_EQ(MmMapIoSpace(Physical(kWindow300), SIZE_MAX, MmNonCached), nullptr);

    FaultPlan::Instance().Arm(ntsim::Failable::MmMapIoSpace, 4);
    EXPECT_EQ(MmMapIoSpace(Physical(kWindow300), 16, MmNonCached), nullptr);
    EXPECT_TRUE(hal::LiveMappings().empty());
    EXPECT_EQ(FaultPlan::Instance().Calls(ntsim::Failable::MmMapIoSpace), 4u);
}

TEST_F(IoSpace, WithoutAMachineNothingAnswers)
{
    InstallMachine(nullptr);
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x303), 0x80);
    EXPECT_EQ(READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x300)), 0xFF);
    auto *base = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindow300), 16, MmNonCached));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(READ_REGISTER_UCHAR(base), 0xFF);
    MmUnmapIoSpace(base, 16);
}

} // namespace
} // namespace ntsim

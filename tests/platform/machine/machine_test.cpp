#include "machine_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace ntsim {
namespace {

using test::Board;
using test::TwoBoards;

TEST(MachineDefault, IsOneBoardInSlotZeroAtPort300)
{
    Machine machine(MachineConfig::Default());
    EXPECT_EQ(machine.PosData(0), (std::array<uint8_t, 6>{0x28, 0x60, 0x51, 0x03, 0x00, 0x00}));
    for (unsigned slot = 1; slot < 10; ++slot)
        EXPECT_FALSE(machine.PosData(slot)) << slot;
    EXPECT_EQ(machine.Config().translation, Translation::Io);

    machine.IoWrite(0x303, 0x80);
    machine.IoWrite(0x300, 0x42);
    EXPECT_EQ(machine.IoRead(0x300), 0x42);
}

TEST(MachinePosData, ReportsEveryOccupiedSlotWhateverItsAdapter)
{
    Machine machine(TwoBoards());
    EXPECT_EQ(machine.PosData(3), (std::array<uint8_t, 6>{0x34, 0x12, 0x51, 0x05, 0x00, 0x00}));
    EXPECT_EQ(machine.PosData(5), (std::array<uint8_t, 6>{0x28, 0x60, 0x51, 0x04, 0x00, 0x00}));
    EXPECT_FALSE(machine.PosData(4));
}

TEST(MachineDecoding, EachBoardAnswersInItsOwnSixteenPortWindow)
{
    Machine machine(TwoBoards());
    const struct {
        uint64_t port;
        uint8_t value;
    } reads[] = {
        {0x2FF, 0xFF},                                // below the first window
        {0x300, 0x12}, {0x301, 0x34}, {0x302, 0x56}, // slot 2's inputs read its lines
        {0x303, 0xFF},                                // control register
        {0x304, 0xFF}, {0x30F, 0xFF},                 // unpopulated
        {0x310, 0xFF},                                // past the window
        {0x400, 0xA1}, {0x401, 0xB2}, {0x402, 0xC3}, // slot 5
        {0x500, 0xFF},                                // the other adapter decodes nothing
        {0x10300, 0xFF},                              // beyond the I/O space: no alias
    };
    for (const auto &read : reads)
        EXPECT_EQ(machine.IoRead(read.port), read.value) << std::hex << read.port;
}

TEST(MachineDecoding, WritesReachOnlyTheAddressedBoard)
{
    Machine machine(TwoBoards());
    machine.IoWrite(0x303, 0x80);
    machine.IoWrite(0x300, 0x5A);
    EXPECT_EQ(machine.IoRead(0x300), 0x5A);
    EXPECT_EQ(machine.IoRead(0x400), 0xA1);

    // Unpopulated offsets take nothing: neither a mode word nor data.
    machine.IoWrite(0x407, 0x80);
    machine.IoWrite(0x404, 0x00);
    EXPECT_EQ(machine.IoRead(0x400), 0xA1);
}

TEST(MachineTranslation, IoKeepsTheAddressInIoSpace)
{
    Machine machine(TwoBoards(Translation::Io));
    uint32_t space = 7;
    uint64_t translated = 0;
    ASSERT_TRUE(machine.TranslateIo(0x300, space, translated));
    EXPECT_EQ(space, 1u);
    EXPECT_EQ(translated, 0x300u);
    ASSERT_TRUE(machine.TranslateIo(0xFFFF, space, translated));
    EXPECT_FALSE(machine.TranslateIo(0x10000, space, translated));
}

TEST(MachineTranslation, MemoryPutsTheIoSpaceBehindAPhysicalWindow)
{
    Machine machine(TwoBoards(Translation::Memory));
    uint32_t space = 7;
    uint64_t translated = 0;
    ASSERT_TRUE(machine.TranslateIo(0x300, space, translated));
    EXPECT_EQ(space, 0u);
    EXPECT_EQ(translated, kIoSpaceMemoryWindow + 0x300);
    EXPECT_FALSE(machine.TranslateIo(0x10000, space, translated));

    machine.MemoryWrite(kIoSpaceMemoryWindow + 0x403, 0x80);
    machine.MemoryWrite(kIoSpaceMemoryWindow + 0x401, 0x66);
    EXPECT_EQ(machine.MemoryRead(kIoSpaceMemoryWindow + 0x401), 0x66);
    EXPECT_EQ(machine.MemoryRead(kIoSpaceMemoryWindow + 0x300), 0x12);
    // Outside the window memory holds no board.
    EXPECT_EQ(machine.MemoryRead(0x300), 0xFF);
    EXPECT_EQ(machine.MemoryRead(kIoSpaceMemoryWindow + kIoSpaceSize + 0x300), 0xFF);
    machine.MemoryWrite(0x403, 0x9B);
    EXPECT_EQ(machine.MemoryRead(kIoSpaceMemoryWindow + 0x401), 0x66);
}

// A card whose enable bit is clear keeps off the bus: its window reads as nothing decodes it
// and its chip sees none of the writes, while a card enabled beside it at the same base
// answers alone.
TEST(MachineDecoding, ACardWithItsEnableBitClearAnswersNoCycle)
{
    MachineConfig config;
    SlotConfig disabled = DioBoardSlot(1, {.enabled = false});
    disabled.lines = {0x00, 0x00, 0x00};
    config.slots = {disabled};
    Machine machine(config);
    machine.StartRecording();
    machine.IoWrite(0x303, 0x80);
    machine.IoWrite(0x300, 0x5A);
    for (uint64_t port = 0x300; port < 0x310; ++port)
        EXPECT_EQ(machine.IoRead(port), 0xFF) << std::hex << port;
    EXPECT_EQ(machine.TakeRecord().size(), 18u); // the cycles are on the bus all the same
    const auto lines = machine.LineStates(1);
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].role.direction, Ppi8255::Direction::Input); // no mode word arrived
    EXPECT_EQ(machine.Lines(1, 0), 0x00);

    config.slots.push_back(DioBoardSlot(4));
    Machine both(config);
    both.IoWrite(0x303, 0x80);
    both.IoWrite(0x300, 0x5A);
    EXPECT_EQ(both.IoRead(0x300), 0x5A);
    EXPECT_EQ(both.Lines(1, 0), 0x00);
    EXPECT_EQ(both.Lines(4, 0), 0x5A);
}

TEST(MachineClaims, AreTheSystemBoardsRangesThenTheFilesOwn)
{
    MachineConfig config = MachineConfig::Default();
    EXPECT_EQ(Machine(config).Claims(), (std::vector<ClaimRange>{{0x000, 0x100}, {0x100, 8}}));
    config.claims = {{0x500, 16}};
    EXPECT_EQ(Machine(config).Claims(), (std::vector<ClaimRange>{{0x000, 0x100}, {0x100, 8}, {0x500, 16}}));
}

// The POS layout of the board, both ways: POS register 2 holds the interrupt level in its
// upper half and the card enable in bit 0, POS register 3 the base's upper byte.
TEST(BoardSettings, AreEncodedInPosRegistersTwoAndThree)
{
    const struct {
        BoardSettings settings;
        std::array<uint8_t, 4> pos;
    } cases[] = {
        {{}, {0x51, 0x03, 0x00, 0x00}},
        {{.base = 0x1200, .irq = 10, .enabled = false}, {0xA0, 0x12, 0x00, 0x00}},
        {{.base = 0xFF00, .irq = 15}, {0xF1, 0xFF, 0x00, 0x00}},
        {{.base = 0x0000, .irq = 0, .enabled = false}, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PosRegisters(c.settings), c.pos);
        EXPECT_EQ(SettingsFromPos(c.pos), c.settings);
    }
    // The free bits of register 2 and registers 4 and 5 carry nothing the board reads.
    EXPECT_EQ(SettingsFromPos({0x5F, 0x03, 0xAA, 0x55}), BoardSettings{});
    const SlotConfig slot = DioBoardSlot(6, {.base = 0x400});
    EXPECT_EQ(slot.number, 6u);
    EXPECT_EQ(slot.adapter, kDioBoardAdapterId);
    EXPECT_EQ(slot.pos, (std::array<uint8_t, 4>{0x51, 0x04, 0x00, 0x00}));
}

TEST(MachineDecoding, OverlappingBoardsBothTakeWritesAndALowBitWinsOnRead)
{
    MachineConfig config;
    config.slots.push_back(test::Board(1, 0x300, {0xF0, 0xFF, 0xFF}));
    config.slots.push_back(test::Board(6, 0x300, {0x3C, 0xFF, 0xFF}));
    Machine machine(config);
    EXPECT_EQ(machine.IoRead(0x300), 0x30);
    machine.IoWrite(0x303, 0x80);
    machine.IoWrite(0x300, 0x81);
    EXPECT_EQ(machine.IoRead(0x300), 0x81);
    EXPECT_EQ(machine.Lines(1, 0), 0x81);
    EXPECT_EQ(machine.Lines(6, 0), 0x81);
}

TEST(MachineRecord, IsOffUntilStartedAndTakeEmptiesIt)
{
    Machine machine(TwoBoards(Translation::Memory));
    machine.IoRead(0x300);
    EXPECT_TRUE(machine.TakeRecord().empty());

    machine.StartRecording();
    machine.IoWrite(0x303, 0x92);
    machine.IoRead(0x302);
    machine.MemoryWrite(kIoSpaceMemoryWindow + 0x400, 0x01);
    machine.MemoryRead(0x1234); // decoded by nothing, still a bus cycle
    const std::vector<BusAccess> expected = {
        {BusAccess::Kind::IoWrite, 0x303, 0x92},
        {BusAccess::Kind::IoRead, 0x302, 0x00}, // 0x92 made port C an output
        {BusAccess::Kind::MemoryWrite, kIoSpaceMemoryWindow + 0x400, 0x01},
        {BusAccess::Kind::MemoryRead, 0x1234, 0xFF},
    };
    EXPECT_EQ(machine.TakeRecord(), expected);
    EXPECT_TRUE(machine.TakeRecord().empty());

    machine.StopRecording();
    machine.IoRead(0x300);
    EXPECT_TRUE(machine.TakeRecord().empty());
}

// Several threads on one board: every cycle lands in the record, and each port C bit that a
// thread owns ends as that thread left it (a lost read-modify-write would drop one).
TEST(MachineConcurrency, CyclesFromManyThreadsAreEachAtomic)
{
    Machine machine(MachineConfig::Default());
    machine.IoWrite(0x303, 0x80);
    machine.StartRecording();
    constexpr unsigned kThreads = 8;
    constexpr unsigned kRounds = 2000;
    std::vector<std::thread> threads;
    for (unsigned bit = 0; bit < kThreads; ++bit) {
        threads.emplace_back([&machine, bit] {
            for (unsigned round = 0; round < kRounds; ++round) {
                machine.IoWrite(0x303, static_cast<uint8_t>(bit << 1 | (round & 1)));
                machine.IoRead(0x302);
            }
            machine.IoWrite(0x303, static_cast<uint8_t>(bit << 1 | (bit & 1)));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(machine.TakeRecord().size(), kThreads * (2 * kRounds + 1));
    EXPECT_EQ(machine.IoRead(0x302), 0xAA);
}

// Threads on two boards at once, while the record starts among them: each thread reads back at
// once the port C bit it set, and each board's bits end as their threads left them (each
// board's cycles are atomic on their own), and every
// cycle that a thread began once the record had started is in it, reads too (a write that
// overlapped the start must not leave a board's quiet reads published).
TEST(MachineConcurrency, BoardsStepApartAndTheRecordMissesNoCycleBegunAfterItsStart)
{
    Machine machine(TwoBoards());
    const uint64_t kControls[] = {0x303, 0x403};
    for (uint64_t control : kControls)
        machine.IoWrite(control, 0x80);
    constexpr unsigned kThreadsPerBoard = 4;
    constexpr unsigned kRounds = 3000;
    std::atomic<bool> recording{false};
    std::atomic<size_t> begunAfter{0};
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> threads;
    for (uint64_t control : kControls) {
        for (unsigned bit = 0; bit < kThreadsPerBoard; ++bit) {
            threads.emplace_back([&, control, bit] {
                size_t mine = 0;
                for (unsigned round = 0; round < kRounds; ++round) {
                    const bool after = recording.load();
                    const unsigned level = round & 1;
                    machine.IoWrite(control, static_cast<uint8_t>(bit << 1 | level));
                    if (((machine.IoRead(control - 1) >> bit) & 1) != level)
                        ++wrong;
                    mine += after ? 2 : 0;
                }
                mine += recording.load();
                machine.IoWrite(control, static_cast<uint8_t>(bit << 1 | 1));
                begunAfter += mine;
            });
        }
    }
    machine.StartRecording();
    recording = true;
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_GE(machine.TakeRecord().size(), begunAfter.load());
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(machine.IoRead(0x302), 0x0F);
    EXPECT_EQ(machine.IoRead(0x402), 0x0F);
}

// Without a record, reads of a board in mode 0 take no lock: each thread still reads back, at
// once, the port C bit it has just set or reset, whatever the other threads set meanwhile.
TEST(MachineConcurrency, EachThreadReadsItsOwnLastWriteAtOnce)
{
    Machine machine(MachineConfig::Default());
    machine.IoWrite(0x303, 0x80);
    constexpr unsigned kThreads = 8;
    constexpr unsigned kRounds = 5000;
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned bit = 0; bit < kThreads; ++bit) {
        threads.emplace_back([&machine, &wrong, bit] {
            for (unsigned round = 0; round < kRounds; ++round) {
                const unsigned level = round & 1;
                machine.IoWrite(0x303, static_cast<uint8_t>(bit << 1 | level));
                if (((machine.IoRead(0x302) >> bit) & 1) != level)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(machine.IoRead(0x302), 0xFF);
}

// A read of a quiet board takes no lock and gives what each write left published; a read
// while the record runs goes through the cycle. Two machines given the same writes, one of
// them recording, must read alike after every write, in every mode, with and without the
// cable, with lines driven low from outside.
TEST(MachineConcurrency, AReadWithoutTheLockGivesWhatTheCycleGives)
{
    for (bool loopback : {false, true}) {
        for (unsigned low = 0; low < 0x80; ++low) {
            MachineConfig config;
            config.slots.push_back(Board(0, 0x300, {0xF0, 0x3C, 0xA5}, loopback));
            Machine quiet(config);
            Machine recorded(config);
            recorded.StartRecording();
            const std::pair<unsigned, uint8_t> writes[] = {
                {3, static_cast<uint8_t>(0x80 | low)}, {0, 0x5A}, {1, 0xC3}, {2, 0x69}, {3, 0x0F}, {3, 0x04}, {1, 0x00},
            };
            for (const auto &[offset, value] : writes) {
                quiet.IoWrite(0x300 + offset, value);
                recorded.IoWrite(0x300 + offset, value);
                for (unsigned reg = 0; reg < 5; ++reg)
                    ASSERT_EQ(quiet.IoRead(0x300 + reg), recorded.IoRead(0x300 + reg))
                        << "mode word 0x" << std::hex << (0x80 | low) << ", register " << reg << " after 0x"
                        << int(value) << " to " << offset << (loopback ? ", with the cable" : "");
            }
        }
    }
}

TEST(CurrentMachine, InstallReplacesTheMachineOfTheProcess)
{
    InstallMachine(std::make_unique<Machine>(MachineConfig::Default()));
    ASSERT_NE(CurrentMachine(), nullptr);
    EXPECT_TRUE(CurrentMachine()->PosData(0));

    InstallMachine(std::make_unique<Machine>(TwoBoards()));
    EXPECT_FALSE(CurrentMachine()->PosData(0));
    EXPECT_TRUE(CurrentMachine()->PosData(5));

    InstallMachine(nullptr);
    EXPECT_EQ(CurrentMachine(), nullptr);
}

} // namespace
} // namespace ntsim

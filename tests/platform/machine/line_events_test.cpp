// Who sets each line, the outside end driven and released from outside, and what an observer
// of the machine hears.
#include "machine_fixtures.h"

#include <ntsim/ppi8255_control.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ntsim {
namespace {

using test::Board;

constexpr uint64_t kA = 0x300, kB = 0x301, kControl = 0x303;
constexpr unsigned kSlot = 4;

// Port A's bit 0 is line 0, port C's bit 7 line 23.
constexpr unsigned Line(unsigned port, unsigned bit)
{
    return port * Ppi8255::kBitsPerPort + bit;
}

struct Recorder : MachineObserver {
    std::vector<std::string> events;
    std::vector<uint64_t> times; // of each event
    void OnBoardCycle(const BoardCycle &cycle, uint64_t nanoseconds) override
    {
        times.push_back(nanoseconds);
        char text[48];
        std::snprintf(text, sizeof text, "slot%u %s %u 0x%02X", cycle.slot, cycle.write ? "write" : "read",
                      cycle.offset, cycle.value);
        events.push_back(text);
    }
    void OnLineChange(const LineChange &change, uint64_t nanoseconds) override
    {
        times.push_back(nanoseconds);
        char text[48];
        std::snprintf(text, sizeof text, "slot%u %c%u %u->%u %s", change.slot, "ABC"[change.port], change.bit,
                      change.from, change.to, LineSourceName(change.source));
        events.push_back(text);
    }
};

TEST(LineSources, NameTheBoardTheOutsideOrThePullUp)
{
    MachineConfig config;
    SlotConfig board = Board(kSlot, 0x300, {0xF0, 0xFF, 0xFF});
    board.outsideDriven = {0x00, 0x0F, 0x00};
    config.slots = {board};
    Machine machine(config);
    machine.IoWrite(kControl, 0x89); // A, B outputs; C inputs
    machine.IoWrite(kControl, ppi8255::kModeSet | ppi8255::kPortAInput | ppi8255::kPortBInput); // C outputs
    const auto lines = machine.LineStates(kSlot);
    ASSERT_TRUE(lines);
    // A low level is driven from outside; a high one not named as driven is the pull-up's.
    EXPECT_EQ((*lines)[Line(0, 0)].source, LineSource::Outside);
    EXPECT_EQ((*lines)[Line(0, 0)].level, 0);
    EXPECT_EQ((*lines)[Line(0, 7)].source, LineSource::PullUp);
    EXPECT_EQ((*lines)[Line(0, 7)].level, 1);
    EXPECT_EQ((*lines)[Line(1, 0)].source, LineSource::Outside);
    EXPECT_EQ((*lines)[Line(1, 0)].level, 1);
    EXPECT_EQ((*lines)[Line(2, 3)].source, LineSource::Board);
    EXPECT_EQ((*lines)[Line(2, 3)].level, 0);
    EXPECT_EQ((*lines)[Line(2, 3)].role.direction, Ppi8255::Direction::Output);
    EXPECT_FALSE(machine.LineStates(3));
}

TEST(OutsideDrive, TakesEffectTogetherAndReleasesToThePullUps)
{
    MachineConfig config;
    config.slots = {Board(kSlot, 0x300), Board(6, 0x400)};
    Machine machine(config);
    const OutsideDrive drives[] = {
        {kSlot, 0, 0x0F, 0x05},        // A0-A3 to 0101
        {kSlot, 1, 0xFF, 0x00},        // all of B low
        {6, 2, 0x80, 0x00},            // another board's C7
    };
    ASSERT_TRUE(machine.DriveOutside(drives));
    EXPECT_EQ(machine.IoRead(kA), 0xF5);
    EXPECT_EQ(machine.IoRead(kB), 0x00);
    EXPECT_EQ(machine.Lines(6, 2), 0x7F);

    const OutsideDrive release[] = {{kSlot, 0, 0x01, 0x00, true}, {kSlot, 1, 0xF0, 0x00, true}};
    ASSERT_TRUE(machine.DriveOutside(release));
    EXPECT_EQ(machine.IoRead(kA), 0xF5); // A0 was driven high: released, the pull-up keeps it high
    EXPECT_EQ((*machine.LineStates(kSlot))[Line(0, 0)].source, LineSource::PullUp);
    EXPECT_EQ(machine.IoRead(kB), 0xF0);

    // One bad assignment and nothing of the command is done.
    const OutsideDrive bad[] = {{kSlot, 0, 0xFF, 0x00}, {kSlot, 3, 0xFF, 0x00}};
    EXPECT_FALSE(machine.DriveOutside(bad));
    const OutsideDrive noBoard[] = {{kSlot, 0, 0xFF, 0x00}, {2, 0, 0xFF, 0x00}};
    EXPECT_FALSE(machine.DriveOutside(noBoard));
    EXPECT_EQ(machine.IoRead(kA), 0xF5);
}

TEST(OutsideDrive, ALineTheBoardDrivesKeepsTheBoardsLevel)
{
    MachineConfig config;
    config.slots = {Board(kSlot, 0x300)};
    Machine machine(config);
    machine.IoWrite(kControl, ppi8255::kAllOutputs);
    machine.IoWrite(kA, 0xFF);
    const OutsideDrive drive{kSlot, 0, 0xFF, 0x00};
    ASSERT_TRUE(machine.DriveOutside({&drive, 1}));
    EXPECT_EQ(machine.Lines(kSlot, 0), 0xFF);
    EXPECT_EQ((*machine.LineStates(kSlot))[Line(0, 0)].source, LineSource::Board);
    // Once the chip lets go, the outside's level shows.
    machine.IoWrite(kControl, ppi8255::kAllInputs);
    EXPECT_EQ(machine.Lines(kSlot, 0), 0x00);
}

TEST(MachineObserver, HearsEachCycleBeforeTheChangesItMakes)
{
    MachineConfig config;
    config.slots = {Board(kSlot, 0x300, {0xFE, 0xFF, 0xFF}, true)};
    Machine machine(config);
    Recorder recorder;
    machine.AddObserver(&recorder);
    machine.IoWrite(kControl, 0x89);     // A and B outputs, latches 0
    machine.IoWrite(0x305, 0x00);        // unpopulated: answered by nobody, heard by nobody
    const OutsideDrive release{kSlot, 0, 0x01, 0x00, true};
    machine.DriveOutside({&release, 1}); // the board drives A0: no change on the wire
    machine.IoWrite(kControl, 0x8B);     // B an input: the cable takes A's lines to B
    machine.IoRead(kB);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                   "slot4 write 3 0x89",
                                   "slot4 A1 1->0 board", "slot4 A2 1->0 board", "slot4 A3 1->0 board",
                                   "slot4 A4 1->0 board", "slot4 A5 1->0 board", "slot4 A6 1->0 board",
                                   "slot4 A7 1->0 board", "slot4 B1 1->0 board", "slot4 B2 1->0 board",
                                   "slot4 B3 1->0 board", "slot4 B4 1->0 board", "slot4 B5 1->0 board",
                                   "slot4 B6 1->0 board", "slot4 B7 1->0 board",
                                   "slot4 write 5 0x00",
                                   "slot4 write 3 0x8B",
                                   "slot4 read 1 0x00",
                               }));
    EXPECT_EQ((*machine.LineStates(kSlot))[Line(1, 3)].source, LineSource::Loopback);
    machine.RemoveObserver(&recorder);
    machine.IoWrite(kControl, ppi8255::kAllInputs);
    EXPECT_EQ(recorder.events.size(), 18u);
}

// A strobed input through the bus and the outside end of its STB line: the chip's IBF and
// INTR lines follow, and so does what the observer hears.
TEST(MachineObserver, HearsTheHandshakeOfAStrobedInput)
{
    MachineConfig config;
    config.slots = {Board(kSlot, 0x300)};
    Machine machine(config);
    machine.IoWrite(kControl, 0xB8);        // port A strobed input, upper C lines inputs
    machine.IoWrite(kControl, 0x09);        // INTE A
    Recorder recorder;
    machine.AddObserver(&recorder);
    const OutsideDrive strobe[] = {{kSlot, 0, 0xFF, 0x3C}, {kSlot, 2, 0x10, 0x00}};
    machine.DriveOutside(strobe);
    const OutsideDrive end{kSlot, 2, 0x10, 0x00, true};
    machine.DriveOutside({&end, 1});
    EXPECT_EQ(machine.IoRead(kA), 0x3C);
    // Within each step its cause comes first: the strobe's edge from outside, then the chip's
    // IBF and INTR; the read, then INTR and IBF falling.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                   "slot4 A0 1->0 outside", "slot4 A1 1->0 outside", "slot4 A6 1->0 outside",
                                   "slot4 A7 1->0 outside", "slot4 C4 1->0 outside", "slot4 C5 0->1 board",
                                   "slot4 C4 0->1 pull-up", "slot4 C3 0->1 board",
                                   "slot4 read 0 0x3C",
                                   "slot4 C3 1->0 board", "slot4 C5 1->0 board",
                               }));
    // One time for each step, and the steps in the clock's order.
    ASSERT_EQ(recorder.times.size(), 11u);
    const size_t stepStarts[] = {0, 6, 8, 11};
    for (size_t step = 0; step + 1 < std::size(stepStarts); ++step) {
        for (size_t event = stepStarts[step]; event < stepStarts[step + 1]; ++event)
            EXPECT_EQ(recorder.times[event], recorder.times[stepStarts[step]]) << event;
        if (step > 0) {
            EXPECT_GT(recorder.times[stepStarts[step]], recorder.times[stepStarts[step - 1]]);
        }
    }
    machine.RemoveObserver(&recorder);
}

// A line that the chip itself drove low in mode 0 is pulled up the moment a mode set makes it a
// strobe input: the chip's own former drive is no strobe, so no input buffer fills.
TEST(StrobedModes, ALineTheChipDroveLowIsNoStrobeOnceAModeSetMakesItAnInput)
{
    constexpr uint64_t kC = 0x302;
    struct Case {
        uint8_t word;
        uint8_t ibf;
        const char *what;
    };
    const Case cases[] = {
        {0xFC, 0x20, "port A bidirectional: STBA on C4, IBFA on C5"},
        {0xB0, 0x20, "port A strobed input: STBA on C4, IBFA on C5"},
        {0x86, 0x02, "port B strobed input: STBB on C2, IBFB on C1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MachineConfig config;
        config.slots = {Board(kSlot, 0x300)};
        Machine machine(config);
        machine.IoWrite(kControl, ppi8255::kAllOutputs); // every latch low
        machine.IoWrite(kControl, c.word);
        EXPECT_EQ(machine.IoRead(kC) & c.ibf, 0);
        EXPECT_EQ(machine.Lines(kSlot, 2) & (c.ibf == 0x20 ? 0x10 : 0x04), c.ibf == 0x20 ? 0x10 : 0x04)
            << "the strobe line is pulled up";
    }
}

// The other way round: a strobe that the outside holds low is a strobe as soon as a mode set
// makes its line one, before any read of the chip, even where no line changes level at the
// mode set (every line was low already).
TEST(StrobedModes, AStrobeHeldLowFromOutsideFillsTheBufferAtTheModeSet)
{
    MachineConfig config;
    config.slots = {Board(kSlot, 0x300, {0x00, 0xFF, 0xEF})}; // port A low, STB A (C4) held low
    Machine machine(config);
    machine.IoWrite(kControl, ppi8255::kAllOutputs); // every line low: outputs at 0, port A and C4 from outside
    Recorder recorder;
    machine.AddObserver(&recorder);
    machine.IoWrite(kControl, 0xB0); // port A strobed input
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"slot4 write 3 0xB0", "slot4 C5 0->1 board"}));
    machine.RemoveObserver(&recorder);
}

TEST(MachineObserver, HearsNothingOfACardThatKeepsOffTheBus)
{
    MachineConfig config;
    config.slots = {DioBoardSlot(kSlot, {.enabled = false})};
    Machine machine(config);
    Recorder recorder;
    machine.AddObserver(&recorder);
    machine.IoWrite(kControl, ppi8255::kAllOutputs);
    machine.IoRead(kA);
    EXPECT_TRUE(recorder.events.empty());
    machine.SetLines(kSlot, 1, 0x7F);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"slot4 B7 1->0 outside"}));
    machine.RemoveObserver(&recorder);
}

} // namespace
} // namespace ntsim

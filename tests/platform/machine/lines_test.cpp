#include "machine_fixtures.h"

#include <gtest/gtest.h>

namespace ntsim {
namespace {

using test::Board;

constexpr uint64_t kA = 0x300, kB = 0x301, kC = 0x302, kControl = 0x303;

Machine OneBoard(std::array<uint8_t, 3> lines, bool loopback = false)
{
    MachineConfig config;
    config.slots.push_back(Board(4, 0x300, lines, loopback));
    return Machine(config);
}

TEST(Lines, AreReadByInputsAndPulledUpByDefault)
{
    Machine pulledUp = OneBoard({0xFF, 0xFF, 0xFF});
    EXPECT_EQ(pulledUp.IoRead(kA), 0xFF);

    Machine machine = OneBoard({0x00, 0x5A, 0xC3});
    EXPECT_EQ(machine.IoRead(kA), 0x00);
    EXPECT_EQ(machine.IoRead(kB), 0x5A);
    EXPECT_EQ(machine.IoRead(kC), 0xC3);
    machine.SetLines(4, 1, 0x0F);
    EXPECT_EQ(machine.IoRead(kB), 0x0F);
    EXPECT_EQ(machine.Lines(4, 1), 0x0F);
}

TEST(Lines, ConnectorShowsLatchesWhereTheChipDrivesAndLevelsElsewhere)
{
    Machine machine = OneBoard({0x0F, 0x0F, 0x0F});
    machine.IoWrite(kControl, 0x81); // A, B, upper C outputs; lower C input
    machine.IoWrite(kA, 0xA0);
    machine.IoWrite(kC, 0x50);
    EXPECT_EQ(machine.Lines(4, 0), 0xA0);
    EXPECT_EQ(machine.Lines(4, 1), 0x00); // mode set cleared the latch
    EXPECT_EQ(machine.Lines(4, 2), 0x5F);
    // A level set from outside does not override a driven line.
    machine.SetLines(4, 0, 0x00);
    EXPECT_EQ(machine.IoRead(kA), 0xA0);
    EXPECT_EQ(machine.Lines(4, 0), 0xA0);
}

TEST(Lines, NoSuchBoardOrPortShowsNothing)
{
    Machine machine = OneBoard({0x00, 0x00, 0x00});
    EXPECT_EQ(machine.Lines(3, 0), 0xFF);
    EXPECT_EQ(machine.Lines(4, 3), 0xFF);
    EXPECT_EQ(machine.Lines(9, 0), 0xFF);
    machine.SetLines(4, 3, 0x00);
    machine.SetLines(8, 0, 0x00);
    EXPECT_EQ(machine.Lines(4, 2), 0x00);
}

struct LoopbackCase {
    const char *name;
    uint8_t controlWord;
    uint8_t latchA, latchB;
    uint8_t levelA, levelB;
    uint8_t readA, readB; // what each port reads
    uint8_t wire;         // what the connector shows on both
};
void PrintTo(const LoopbackCase &c, std::ostream *out)
{
    *out << c.name;
}

class Loopback : public testing::TestWithParam<LoopbackCase> {};

TEST_P(Loopback, TiesPortALinesToPortB)
{
    const LoopbackCase &c = GetParam();
    Machine machine = OneBoard({c.levelA, c.levelB, 0xFF}, true);
    machine.IoWrite(kControl, c.controlWord);
    machine.IoWrite(kA, c.latchA);
    machine.IoWrite(kB, c.latchB);
    EXPECT_EQ(machine.IoRead(kA), c.readA);
    EXPECT_EQ(machine.IoRead(kB), c.readB);
    EXPECT_EQ(machine.Lines(4, 0), c.wire);
    EXPECT_EQ(machine.Lines(4, 1), c.wire);
    // Port C is not on the cable.
    EXPECT_EQ(machine.Lines(4, 2), (c.controlWord & 0x09) == 0x09 ? 0xFF : 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    EveryDirection, Loopback,
    testing::Values(
        // A drives, B reads A's latch; B's own levels do not matter
        LoopbackCase{"AOutBIn", 0x82, 0x5A, 0x00, 0xFF, 0x00, 0x5A, 0x5A, 0x5A},
        LoopbackCase{"AInBOut", 0x90, 0x00, 0xC3, 0x00, 0xFF, 0xC3, 0xC3, 0xC3},
        // neither drives: a low level on either side pulls the shared wire low
        LoopbackCase{"NeitherDrives", 0x9B, 0x00, 0x00, 0xF0, 0x3C, 0x30, 0x30, 0x30},
        // both drive: each reads back its own latch, and a low wins on the wire
        LoopbackCase{"BothDrive", 0x80, 0xF0, 0x3C, 0xFF, 0xFF, 0xF0, 0x3C, 0x30}),
    [](const testing::TestParamInfo<LoopbackCase> &info) { return std::string(info.param.name); });

TEST(Loopback, OffLeavesEachPortOnItsOwnLines)
{
    Machine machine = OneBoard({0xFF, 0x11, 0xFF});
    machine.IoWrite(kControl, 0x82);
    machine.IoWrite(kA, 0x5A);
    EXPECT_EQ(machine.IoRead(kB), 0x11);
}

} // namespace
} // namespace ntsim

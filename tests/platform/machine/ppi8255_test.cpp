#include "ntsim/ppi8255.h"

#include <gtest/gtest.h>

namespace ntsim {
namespace {

constexpr std::array<uint8_t, 3> kPins = {0x3C, 0xA5, 0x69};

// Writes a distinct value to each port's latch.
void FillLatches(Ppi8255 &ppi)
{
    ppi.Write(Ppi8255::PortA, 0x11);
    ppi.Write(Ppi8255::PortB, 0x22);
    ppi.Write(Ppi8255::PortC, 0xF0 | 0x03);
}

TEST(Ppi8255, PowersUpWithEveryPortAnInput)
{
    Ppi8255 ppi;
    EXPECT_EQ(ppi.ControlWord(), 0x9B);
    for (unsigned port = 0; port < 3; ++port) {
        EXPECT_EQ(ppi.DrivenBits(port), 0x00) << port;
        EXPECT_EQ(ppi.Read(port, kPins), kPins[port]) << port;
    }
}

struct ModeCase {
    uint8_t word;
    uint8_t drivenA, drivenB, drivenC;
};
void PrintTo(const ModeCase &c, std::ostream *out)
{
    *out << "control word 0x" << std::hex << int(c.word) << std::dec;
}

class Ppi8255Mode : public testing::TestWithParam<ModeCase> {};

// Outputs read back their latch whatever the pins say; inputs read the pins. Port C is read
// half by half.
TEST_P(Ppi8255Mode, SetsDirectionsPortByPortAndHalfByHalf)
{
    const ModeCase &c = GetParam();
    Ppi8255 ppi;
    ppi.Write(Ppi8255::Control, c.word);
    EXPECT_EQ(ppi.ControlWord(), c.word);
    EXPECT_EQ(ppi.DrivenBits(Ppi8255::PortA), c.drivenA);
    EXPECT_EQ(ppi.DrivenBits(Ppi8255::PortB), c.drivenB);
    EXPECT_EQ(ppi.DrivenBits(Ppi8255::PortC), c.drivenC);

    FillLatches(ppi);
    const std::array<uint8_t, 3> latches = {0x11, 0x22, 0xF3};
    const std::array<uint8_t, 3> driven = {c.drivenA, c.drivenB, c.drivenC};
    for (unsigned port = 0; port < 3; ++port) {
        const uint8_t expected = (latches[port] & driven[port]) | (kPins[port] & ~driven[port]);
        EXPECT_EQ(ppi.Read(port, kPins), expected) << "port " << port;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryDirection, Ppi8255Mode,
    testing::Values(ModeCase{0x80, 0xFF, 0xFF, 0xFF}, ModeCase{0x82, 0xFF, 0x00, 0xFF},
                    ModeCase{0x89, 0xFF, 0xFF, 0x00}, ModeCase{0x8B, 0xFF, 0x00, 0x00},
                    ModeCase{0x90, 0x00, 0xFF, 0xFF}, ModeCase{0x92, 0x00, 0x00, 0xFF},
                    ModeCase{0x99, 0x00, 0xFF, 0x00}, ModeCase{0x9B, 0x00, 0x00, 0x00},
                    // the halves of port C on their own
                    ModeCase{0x81, 0xFF, 0xFF, 0xF0}, ModeCase{0x88, 0xFF, 0xFF, 0x0F}),
    [](const testing::TestParamInfo<ModeCase> &info) {
        char name[16];
        std::snprintf(name, sizeof name, "Word%02X", info.param.word);
        return std::string(name);
    });

TEST(Ppi8255, ModeSetClearsEveryOutputLatch)
{
    Ppi8255 ppi;
    ppi.Write(Ppi8255::Control, 0x80);
    FillLatches(ppi);
    ppi.Write(Ppi8255::Control, 0x80);
    for (unsigned port = 0; port < 3; ++port) {
        EXPECT_EQ(ppi.Latch(port), 0x00) << port;
        EXPECT_EQ(ppi.Read(port, kPins), 0x00) << port;
    }
}

TEST(Ppi8255, LatchWrittenWhileInputIsGoneOnceThePortDrives)
{
    Ppi8255 ppi;
    ppi.Write(Ppi8255::PortA, 0x77);
    EXPECT_EQ(ppi.Read(Ppi8255::PortA, kPins), kPins[0]);
    ppi.Write(Ppi8255::Control, 0x80);
    EXPECT_EQ(ppi.Read(Ppi8255::PortA, kPins), 0x00);
}

// A word with bit 7 clear: bits 3-1 pick the bit of port C, bit 0 sets (1) or resets (0) it.
TEST(Ppi8255, BitSetResetChangesOneBitOfPortCAlone)
{
    Ppi8255 ppi;
    ppi.Write(Ppi8255::Control, 0x80);
    FillLatches(ppi); // C = 0xF3
    const struct {
        uint8_t word;
        uint8_t portC;
    } sequence[] = {
        {0x0E, 0x73}, // reset bit 7
        {0x05, 0x77}, // set bit 2
        {0x00, 0x76}, // reset bit 0
        {0x07, 0x7E}, // set bit 3
        {0x7F, 0xFE}, // bits 6-4 are ignored: set bit 7
    };
    for (const auto &step : sequence) {
        ppi.Write(Ppi8255::Control, step.word);
        EXPECT_EQ(ppi.Read(Ppi8255::PortC, kPins), step.portC) << std::hex << int(step.word);
    }
    EXPECT_EQ(ppi.ControlWord(), 0x80);
    EXPECT_EQ(ppi.Read(Ppi8255::PortA, kPins), 0x11);
    EXPECT_EQ(ppi.Read(Ppi8255::PortB, kPins), 0x22);
}

TEST(Ppi8255, ControlRegisterReadFloats)
{
    Ppi8255 ppi;
    ppi.Write(Ppi8255::Control, 0x92);
    EXPECT_EQ(ppi.Read(Ppi8255::Control, kPins), 0xFF);
}

TEST(Ppi8255, ResetGoesBackToAllInputsWithClearedLatches)
{
    Ppi8255 ppi;
    ppi.Write(Ppi8255::Control, 0x80);
    FillLatches(ppi);
    ppi.Reset();
    EXPECT_EQ(ppi.ControlWord(), 0x9B);
    EXPECT_EQ(ppi.Latch(Ppi8255::PortA), 0x00);
    EXPECT_EQ(ppi.Read(Ppi8255::PortA, kPins), kPins[0]);
}

} // namespace
} // namespace ntsim

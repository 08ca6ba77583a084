// Modes 1 and 2 of the 8255, step by step as the chip's data sheet draws its handshakes: each
// step changes the pins, writes or reads a register, and the status read of port C after it
// shows the handshake lines and the INTE flags.
#include "ntsim/ppi8255.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ntsim {
namespace {

constexpr uint8_t kAllHigh = 0xFF;
// Port C with one line held low from outside: the strobes and acknowledges are active low.
constexpr uint8_t Low(unsigned bit)
{
    return static_cast<uint8_t>(~(1u << bit));
}

// Bit set/reset words: bit 7 clear, bits 3-1 the line, bit 0 set or reset.
constexpr uint8_t SetBit(unsigned bit)
{
    return static_cast<uint8_t>(bit << 1 | 1);
}
constexpr uint8_t ResetBit(unsigned bit)
{
    return static_cast<uint8_t>(bit << 1);
}

struct Step {
    enum Kind { Pins, Write, Read } kind;
    uint8_t first;  // Pins: port A, B pins (the same); Write and Read: the register
    uint8_t second; // Pins: port C pins; Write: the value; Read: the value expected
    uint8_t statusC;
    const char *what;
};

Step Pins(uint8_t data, uint8_t portC, uint8_t status, const char *what)
{
    return {Step::Pins, data, portC, status, what};
}
Step Write(unsigned reg, uint8_t value, uint8_t status, const char *what)
{
    return {Step::Write, static_cast<uint8_t>(reg), value, status, what};
}
Step Read(unsigned reg, uint8_t value, uint8_t status, const char *what)
{
    return {Step::Read, static_cast<uint8_t>(reg), value, status, what};
}

void RunSteps(const std::vector<Step> &steps)
{
    Ppi8255 ppi;
    Ppi8255::PortLevels pins = Ppi8255::kAllHigh;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.kind) {
        case Step::Pins:
            pins = {step.first, step.first, step.second};
            ppi.SetPins(pins);
            break;
        case Step::Write:
            ppi.Write(step.first, step.second);
            break;
        case Step::Read:
            EXPECT_EQ(ppi.Read(step.first, pins), step.second);
            break;
        }
        EXPECT_EQ(ppi.Read(Ppi8255::PortC, pins), step.statusC) << std::hex << int(step.statusC);
    }
}

// Group A in mode 1, port A a strobed input: STB on PC4, IBF on PC5, INTR on PC3; INTE A at
// PC4's place. PC6, PC7 and PC0-2 are outputs of their own here (their latches 0).
TEST(Ppi8255Mode1, StrobedInputLatchesOnStbAndEndsWithTheRead)
{
    RunSteps({
        Write(Ppi8255::Control, 0xB0, 0x00, "mode set: IBF and INTR low, INTE reset"),
        Write(Ppi8255::Control, SetBit(4), 0x10, "INTE A set by PC4's bit"),
        Pins(0x5A, Low(4), 0x30, "STB low: IBF rises, INTR waits for STB to end"),
        Pins(0x77, Low(4), 0x30, "the latch follows the lines while STB is low"),
        Pins(0x11, kAllHigh, 0x38, "STB high: INTR rises; the latch keeps 0x77"),
        Read(Ppi8255::PortA, 0x77, 0x10, "the read gives the latch and resets INTR and IBF"),
        Read(Ppi8255::PortA, 0x77, 0x10, "a second read gives the same latch"),
        Write(Ppi8255::Control, ResetBit(4), 0x00, "INTE A reset"),
        Pins(0x22, Low(4), 0x20, "a strobe with INTE reset"),
        Pins(0x22, kAllHigh, 0x20, "sets IBF but raises no INTR"),
        Read(Ppi8255::PortA, 0x22, 0x00, "read"),
    });
}

TEST(Ppi8255Mode1, StrobeHeldLowThroughAReadSetsIbfAgain)
{
    RunSteps({
        Write(Ppi8255::Control, 0xB0, 0x00, "mode 1 input on A"),
        Pins(0x42, Low(4), 0x20, "STB low"),
        Read(Ppi8255::PortA, 0x42, 0x20, "IBF falls at the end of the read and STB sets it again"),
    });
}

// Port A a strobed output: OBF on PC7 (low when full), ACK on PC6, INTR on PC3; INTE A at PC6.
TEST(Ppi8255Mode1, StrobedOutputRaisesObfOnAckAndInterruptsWhenAckEnds)
{
    RunSteps({
        Write(Ppi8255::Control, 0xA0, 0x80, "mode set: the buffer is empty, OBF high"),
        Write(Ppi8255::Control, SetBit(6), 0xC8, "INTE A: an empty buffer asks for data at once"),
        Write(Ppi8255::PortA, 0x3C, 0x40, "the write resets INTR and drives OBF low"),
        Read(Ppi8255::PortA, 0x3C, 0x40, "an output port reads back its latch"),
        Pins(0x00, Low(6), 0xC0, "ACK low: OBF goes high again"),
        Pins(0x00, kAllHigh, 0xC8, "ACK high: INTR rises"),
        Write(Ppi8255::Control, ResetBit(6), 0x88, "INTE reset: INTR stays until the next write"),
        Write(Ppi8255::PortA, 0x01, 0x00, "which resets it"),
    });
}

// Group B in mode 1 with group A in mode 0: STB B on PC2, IBF B on PC1, INTR B on PC0, INTE B
// at PC2. A write to port C reaches the mode-0 group's lines alone, the bit set/reset word any
// line that is no handshake input.
TEST(Ppi8255Mode1, GroupBHandshakesOnTheLowerLinesAndPortCWritesSpareThem)
{
    RunSteps({
        Write(Ppi8255::Control, 0x86, 0x00, "A, upper C out (mode 0); B strobed input"),
        Write(Ppi8255::Control, SetBit(2), 0x04, "INTE B"),
        Pins(0xA5, Low(2), 0x06, "STB B low: IBF B"),
        Pins(0xA5, kAllHigh, 0x07, "STB B high: INTR B"),
        Read(Ppi8255::PortB, 0xA5, 0x04, "the read ends it"),
        Write(Ppi8255::PortC, 0xFF, 0xF4, "a port C write changes the upper, mode-0 lines alone"),
        Write(Ppi8255::Control, SetBit(3), 0xFC, "the bit set/reset word reaches PC3"),
        Write(Ppi8255::Control, SetBit(1), 0xFF, "and sets IBF B itself, which with INTE B raises INTR B"),
        Write(Ppi8255::Control, ResetBit(1), 0xFD, "resetting IBF B leaves INTR B up"),
        Write(Ppi8255::Control, ResetBit(0), 0xFC, "until its own bit is reset"),
        Write(Ppi8255::Control, 0x86, 0x00, "a mode set resets latches, flags and INTE"),
    });
}

// Mode 2: port A bidirectional with OBF on PC7, ACK on PC6, IBF on PC5, STB on PC4 and INTR on
// PC3; INTE 1 (output) at PC6, INTE 2 (input) at PC4. Port A drives its lines only while ACK
// is low.
TEST(Ppi8255Mode2, PortAIsBidirectionalWithBothHandshakes)
{
    Ppi8255 ppi;
    ppi.Write(Ppi8255::Control, 0xC0);
    EXPECT_EQ(ppi.DrivenBits(Ppi8255::PortA), 0x00);
    ppi.Write(Ppi8255::PortA, 0x99);
    ppi.SetPins({0x00, 0x00, Low(6)});
    EXPECT_EQ(ppi.DrivenBits(Ppi8255::PortA), 0xFF);
    EXPECT_EQ(ppi.DriveLevels(Ppi8255::PortA), 0x99);
    ppi.SetPins(Ppi8255::kAllHigh);
    EXPECT_EQ(ppi.DrivenBits(Ppi8255::PortA), 0x00);

    RunSteps({
        Write(Ppi8255::Control, 0xC0, 0x80, "mode set: output buffer empty"),
        Write(Ppi8255::Control, SetBit(6), 0xC8, "INTE 1: the empty buffer interrupts"),
        Write(Ppi8255::Control, SetBit(4), 0xD8, "INTE 2"),
        Write(Ppi8255::PortA, 0x99, 0x50, "a write fills the buffer: OBF low, INTR low"),
        Pins(0xFF, Low(6), 0xD0, "ACK low: the byte goes out, OBF high"),
        Pins(0xFF, kAllHigh, 0xD8, "ACK high: INTR"),
        Pins(0x42, Low(4), 0xF8, "a byte strobed in: IBF"),
        Pins(0x00, kAllHigh, 0xF8, "STB high"),
        Read(Ppi8255::PortA, 0x42, 0xD8, "the read takes it; the empty output buffer keeps INTR up"),
        Write(Ppi8255::PortA, 0x01, 0x50, "and a write ends that too"),
    });
}

TEST(Ppi8255Roles, SayWhatEachLineIsForUnderTheWord)
{
    using D = Ppi8255::Direction;
    using S = Ppi8255::Signal;
    const struct {
        uint8_t word;
        unsigned port, bit;
        Ppi8255::LineRole role;
    } cases[] = {
        {0x9B, Ppi8255::PortA, 0, {0, D::Input, S::Data}},
        {0x80, Ppi8255::PortC, 7, {0, D::Output, S::Data}},
        {0xB0, Ppi8255::PortC, 4, {1, D::Input, S::StbA}},
        {0xB0, Ppi8255::PortC, 5, {1, D::Output, S::IbfA}},
        {0xB0, Ppi8255::PortC, 3, {1, D::Output, S::IntrA}},
        {0xB8, Ppi8255::PortC, 6, {1, D::Input, S::Data}},
        {0xA0, Ppi8255::PortC, 7, {1, D::Output, S::ObfA}},
        {0xA0, Ppi8255::PortC, 6, {1, D::Input, S::AckA}},
        {0xC0, Ppi8255::PortA, 2, {2, D::Bidirectional, S::Data}},
        {0x86, Ppi8255::PortC, 2, {1, D::Input, S::StbB}},
        {0x84, Ppi8255::PortC, 1, {1, D::Output, S::ObfB}},
        {0x84, Ppi8255::PortC, 3, {1, D::Output, S::Data}},
    };
    for (const auto &c : cases) {
        Ppi8255 ppi;
        ppi.Write(Ppi8255::Control, c.word);
        EXPECT_EQ(ppi.Role(c.port, c.bit), c.role) << std::hex << int(c.word) << " port " << c.port << " bit " << c.bit;
    }
    EXPECT_STREQ(Ppi8255::SignalName(S::StbA), "STBA");
    EXPECT_STREQ(Ppi8255::SignalName(S::Data), "");
}

} // namespace
} // namespace ntsim

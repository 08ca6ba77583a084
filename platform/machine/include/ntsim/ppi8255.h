// An 8255-type programmable peripheral interface: three 8-bit ports A, B, C and a control
// register at register offsets 0 to 3, in the chip's three modes:
//
//   mode 0  plain input or output, by port (A, B) and by half (upper and lower C);
//   mode 1  strobed input or output on port A (group A) or B (group B), with three lines of
//           port C as its handshake: STB, IBF, INTR for input, OBF, ACK, INTR for output;
//   mode 2  port A bidirectional (group A only), with five lines of port C: OBF, ACK, IBF, STB,
//           INTR.
//
// The chip holds the control word, one output latch per port, an input latch for each strobed
// port, and the handshake flip-flops (IBF, OBF, INTR and the interrupt enables INTE). What it
// reads depends on the levels at its pins, which the board around it supplies (SetPins): the
// chip itself only knows which of its pins it drives (DrivenBits) and at what level
// (DriveLevels).
//
// Reading the control register: the chip does not put anything on the data bus for that
// address, so the read floats and gives 0xFF, like an address that nothing decodes.
#pragma once

#include <ntsim/ppi8255_control.h>

#include <array>
#include <cstdint>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

class Ppi8255 {
public:
    enum Register : unsigned { PortA = 0, PortB = 1, PortC = 2, Control = 3 };
    static constexpr unsigned kPortCount = 3;
    static constexpr unsigned kBitsPerPort = 8;
    using PortLevels = std::array<uint8_t, kPortCount>;

    // The word the chip holds after power-up or reset: mode 0, every port an input.
    static constexpr uint8_t kResetControlWord = ppi8255::kAllInputs;
    static constexpr uint8_t kFloatingBus = 0xFF;
    static constexpr PortLevels kAllHigh{0xFF, 0xFF, 0xFF};
    // Three bytes: cheaper compared by hand than through memcmp, and asked after every cycle (the
    // bench's round trip rows).
    static constexpr bool Same(const PortLevels &a, const PortLevels &b)
    {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }

    // What one line of a port is for under the current control word.
    enum class Signal : uint8_t {
        Data,                               // a plain input or output line
        StbA, IbfA, ObfA, AckA, IntrA,      // group A's handshake on port C
        StbB, IbfB, ObfB, AckB, IntrB,      // group B's handshake on port C
    };
    enum class Direction : uint8_t { Input, Output, Bidirectional };
    struct LineRole {
        unsigned mode = 0;   // of the group the line belongs to
        Direction direction = Direction::Input;
        Signal signal = Signal::Data;
        bool operator==(const LineRole &) const = default;
    };
    // "STBA", "IBFB", ...; "" for a data line.
    static const char *SignalName(Signal signal);

    Ppi8255();

    // A read cycle of `reg` with `pins` at the pins. Bits the chip drives read back what it
    // drives (the latch); a strobed input port reads its input latch, and the read ends the
    // handshake (INTR falls as the read begins, IBF as it ends).
    uint8_t Read(unsigned reg, const PortLevels &pins);
    // What a read cycle of `reg` gives with the pins as last seen, without the cycle: no
    // handshake moves. Read gives the same value and then ends the handshake.
    uint8_t ReadValue(unsigned reg) const;
    // ReadValue of registers 0 to 3, register 0 in the lowest byte.
    uint32_t ReadValues() const
    {
        if (layout_.strobed)
            return StrobedReadValues();
        // No handshake: each port reads its latch where it drives and its pins elsewhere, and
        // the control register floats.
        const PortLevels &driven = layout_.driven;
        return uint32_t{Mix(latches_[PortA], pins_[PortA], driven[PortA])} |
               uint32_t{Mix(latches_[PortB], pins_[PortB], driven[PortB])} << 8 |
               uint32_t{Mix(latches_[PortC], pins_[PortC], driven[PortC])} << 16 |
               uint32_t{kFloatingBus} << 24;
    }
    // A write cycle, with the pins as last seen.
    void Write(unsigned reg, uint8_t value);

    // The levels at the pins are now `pins` (a strobe or an acknowledge may have come).
    void SetPins(const PortLevels &pins)
    {
        // Most cycles show the chip what it saw before: a read that writes nothing leaves the
        // machine's memory to be shared by the processors that read the board at once.
        if (!Same(pins_, pins))
            pins_ = pins;
        Settle();
    }

    // Back to the state after power-up.
    void Reset();

    uint8_t ControlWord() const { return control_; }
    // Whether a group is in mode 1 or 2, where cycles and pins move the handshake.
    bool Strobed() const { return layout_.strobed; }
    // The output latch of port 0..2.
    uint8_t Latch(unsigned port) const { return latches_[port]; }
    // The bits of port 0..2 that the chip drives now, and the levels it drives them to (valid
    // on the driven bits only).
    uint8_t DrivenBits(unsigned port) const;
    uint8_t DriveLevels(unsigned port) const;
    // Both, for every port at once: what the board asks after every cycle. With no group strobed
    // they are the layout's lines and the latches, named in place; otherwise they are worked out
    // into `driven` and `levels`, which the answer then names.
    struct DriveState {
        const PortLevels &driven;
        const PortLevels &levels;
    };
    DriveState Drive(PortLevels &driven, PortLevels &levels) const
    {
        if (layout_.strobed) {
            StrobedDrive(driven, levels);
            return {driven, levels};
        }
        return {layout_.driven, latches_};
    }
    LineRole Role(unsigned port, unsigned bit) const;

private:
    // The handshake state of one strobed port (A or B).
    struct Handshake {
        uint8_t inputLatch = 0;
        bool ibf = false;       // input buffer full (IBF line high)
        bool obfFull = false;   // output buffer full (OBF line low)
        bool intr = false;      // INTR line high
        bool inteInput = false; // INTE of the input side (mode 1 input, mode 2 INTE2)
        bool inteOutput = false;// INTE of the output side (mode 1 output, mode 2 INTE1)
    };
    enum Group : unsigned { GroupA = 0, GroupB = 1 };

    // What the control word makes of the groups and of port C, worked out once per mode set:
    // every cycle asks.
    struct Layout {
        std::array<unsigned, 2> mode{};
        std::array<bool, 2> strobedInput{};  // mode 1 input, or mode 2 (group A)
        std::array<bool, 2> strobedOutput{}; // mode 1 output, or mode 2 (group A)
        uint8_t handshakeC = 0;              // port C lines of the handshakes
        uint8_t handshakeOutputsC = 0;       // INTR, IBF and OBF: the ones the chip drives
        uint8_t writableC = 0;               // the lines a write to port C changes
        uint8_t dataOutputsC = 0;            // the other lines of port C that are outputs
        // The lines the chip drives on each port, but for port A in mode 2, where ACK decides.
        PortLevels driven{};
        bool strobed = false;                // any group in mode 1 or 2
    };
    static constexpr Layout LayoutOf(uint8_t word);
    // LayoutOf(word), worked out for every mode-set word before the first is written.
    static const Layout &LayoutFor(uint8_t word);

    // A port's read: its latch on the lines it drives, its pins on the others.
    static uint8_t Mix(uint8_t latch, uint8_t pins, uint8_t driven)
    {
        return static_cast<uint8_t>((latch & driven) | (pins & ~driven));
    }
    uint32_t StrobedReadValues() const;
    void StrobedDrive(PortLevels &driven, PortLevels &levels) const;

    unsigned GroupMode(Group group) const { return layout_.mode[group]; }
    bool StrobedInput(Group group) const { return layout_.strobedInput[group]; }
    bool StrobedOutput(Group group) const { return layout_.strobedOutput[group]; }
    uint8_t HandshakeLevelsOfC() const;
    uint8_t StatusOfC() const;
    bool LineLow(unsigned port, unsigned bit) const { return !(pins_[port] & (1u << bit)); }

    void SetMode(uint8_t word);
    void SetResetPortCBit(uint8_t word);
    // Brings the flip-flops in line with the pins: a low STB loads the input latch and sets IBF,
    // a low ACK empties the output buffer, and INTR rises where its condition holds.
    void Settle()
    {
        if (layout_.strobed)
            SettleHandshakes();
    }
    void SettleHandshakes();

    uint8_t control_ = kResetControlWord;
    Layout layout_{};
    PortLevels latches_{};
    PortLevels pins_ = kAllHigh;
    std::array<Handshake, 2> handshake_{};
};

} // namespace ntsim

#pragma GCC visibility pop

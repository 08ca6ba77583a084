// An 8255-type programmable peripheral interface in mode 0: three 8-bit ports A, B, C (C in two
// 4-bit halves) and a control register, at register offsets 0 to 3.
//
// The chip holds the control word and one output latch per port. What a port reads depends on
// the levels at its pins, which the caller supplies: the chip itself only knows which of its pins
// it drives (DrivenBits) and with what (Latch).
//
// Reading the control register: the chip does not put anything on the data bus for that
// address, so the read floats and gives 0xFF, like an address that nothing decodes.
#pragma once

#include <array>
#include <cstdint>

namespace ntsim {

class Ppi8255 {
public:
    enum Register : unsigned { PortA = 0, PortB = 1, PortC = 2, Control = 3 };

    // The word the chip holds after power-up or reset: mode 0, every port an input.
    static constexpr uint8_t kResetControlWord = 0x9B;
    static constexpr uint8_t kFloatingBus = 0xFF;

    Ppi8255();

    // `pins` are the levels at the pins of ports A, B and C; bits the chip drives read back
    // the latch, the others read the pins.
    uint8_t Read(unsigned reg, const std::array<uint8_t, 3> &pins) const;
    void Write(unsigned reg, uint8_t value);

    // Back to the state after power-up.
    void Reset();

    uint8_t ControlWord() const { return control_; }
    uint8_t Latch(unsigned port) const { return latches_[port]; }
    // The bits of port 0..2 that are outputs.
    uint8_t DrivenBits(unsigned port) const;

private:
    void SetMode(uint8_t word);
    void SetResetPortCBit(uint8_t word);

    uint8_t control_ = kResetControlWord;
    std::array<uint8_t, 3> latches_{};
};

} // namespace ntsim

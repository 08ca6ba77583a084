// The 8255's control word, bit by bit: the one statement of it for the chip's model, the tools
// that compose words and the tests that write them.
#pragma once

#include <cstdint>

namespace ntsim::ppi8255 {

// Bit 7 set: a mode-set word. Clear: a bit set/reset word for one line of port C.
inline constexpr uint8_t kModeSet = 0x80;

// A mode-set word's other bits.
inline constexpr unsigned kGroupAModeShift = 5; // bits 6..5: 00 mode 0, 01 mode 1, 1x mode 2
inline constexpr uint8_t kGroupAModeMask = 0x03;
inline constexpr uint8_t kPortAInput = 0x10;
inline constexpr uint8_t kPortCUpperInput = 0x08;
inline constexpr uint8_t kGroupBMode1 = 0x04; // clear: mode 0
inline constexpr uint8_t kPortBInput = 0x02;
inline constexpr uint8_t kPortCLowerInput = 0x01;
inline constexpr uint8_t kPortCInput = kPortCUpperInput | kPortCLowerInput;

// The bits that make port A, B or C (both of its halves) an input in mode 0, by port number.
inline constexpr uint8_t kPortInput[3] = {kPortAInput, kPortBInput, kPortCInput};

// Mode 0 with every port an output, and with every port an input (the word after reset).
inline constexpr uint8_t kAllOutputs = kModeSet;
inline constexpr uint8_t kAllInputs = kModeSet | kPortAInput | kPortBInput | kPortCInput;

// A bit set/reset word: bits 3..1 name the line of port C, bit 0 sets it (1) or resets it (0).
inline constexpr unsigned kBitNumberShift = 1;
inline constexpr uint8_t kBitNumberMask = 0x07;
inline constexpr uint8_t kBitSet = 0x01;

constexpr uint8_t BitSetResetWord(unsigned bit, bool set)
{
    return static_cast<uint8_t>(((bit & kBitNumberMask) << kBitNumberShift) | (set ? kBitSet : 0));
}

} // namespace ntsim::ppi8255

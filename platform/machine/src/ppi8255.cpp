#include "ntsim/ppi8255.h"

namespace ntsim {
namespace {

// Control word bits of a mode-set word (bit 7 set) that make a port or half an input.
constexpr uint8_t kModeSetFlag = 0x80;
constexpr uint8_t kPortAInput = 0x10;
constexpr uint8_t kPortCUpperInput = 0x08;
constexpr uint8_t kPortBInput = 0x02;
constexpr uint8_t kPortCLowerInput = 0x01;

} // namespace

Ppi8255::Ppi8255()
{
    Reset();
}

void Ppi8255::Reset()
{
    SetMode(kResetControlWord);
}

uint8_t Ppi8255::DrivenBits(unsigned port) const
{
    switch (port) {
    case PortA:
        return (control_ & kPortAInput) ? 0x00 : 0xFF;
    case PortB:
        return (control_ & kPortBInput) ? 0x00 : 0xFF;
    case PortC:
        return static_cast<uint8_t>(((control_ & kPortCUpperInput) ? 0x00 : 0xF0) |
                                    ((control_ & kPortCLowerInput) ? 0x00 : 0x0F));
    default:
        return 0x00;
    }
}

uint8_t Ppi8255::Read(unsigned reg, const std::array<uint8_t, 3> &pins) const
{
    if (reg > PortC)
        return kFloatingBus;
    const uint8_t driven = DrivenBits(reg);
    return static_cast<uint8_t>((latches_[reg] & driven) | (pins[reg] & ~driven));
}

void Ppi8255::Write(unsigned reg, uint8_t value)
{
    if (reg <= PortC)
        latches_[reg] = value; // whatever the direction: it shows only on the bits the port drives
    else if (reg == Control && (value & kModeSetFlag))
        SetMode(value);
    else if (reg == Control)
        SetResetPortCBit(value);
}

// Only mode 0 is modelled: the group mode bits are kept in the word but do not change how the
// ports behave.
void Ppi8255::SetMode(uint8_t word)
{
    control_ = word;
    latches_ = {};
}

void Ppi8255::SetResetPortCBit(uint8_t word)
{
    const uint8_t bit = static_cast<uint8_t>(1u << ((word >> 1) & 0x07));
    if (word & 0x01)
        latches_[PortC] = static_cast<uint8_t>(latches_[PortC] | bit);
    else
        latches_[PortC] = static_cast<uint8_t>(latches_[PortC] & ~bit);
}

} // namespace ntsim

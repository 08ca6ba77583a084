#include "ntsim/ppi8255.h"
#include "ntsim/ppi8255_control.h"

namespace ntsim {
namespace {

using namespace ppi8255;

constexpr uint8_t kUpperHalf = 0xF0;
constexpr uint8_t kLowerHalf = 0x0F;

// Where each group's handshake lines sit on port C. Group A's INTR takes a bit of the lower
// half; group A's STB and ACK bits are also where the bit set/reset word reaches its INTE flags.
struct HandshakeBits {
    unsigned port; // the data port the handshake serves
    unsigned stb, ibf, obf, ack, intr;
};
constexpr HandshakeBits kGroupBits[2] = {
    {Ppi8255::PortA, 4, 5, 7, 6, 3},
    {Ppi8255::PortB, 2, 1, 1, 2, 0},
};

constexpr uint8_t Bit(unsigned bit)
{
    return static_cast<uint8_t>(1u << bit);
}

} // namespace

const char *Ppi8255::SignalName(Signal signal)
{
    switch (signal) {
    case Signal::StbA: return "STBA";
    case Signal::IbfA: return "IBFA";
    case Signal::ObfA: return "OBFA";
    case Signal::AckA: return "ACKA";
    case Signal::IntrA: return "INTRA";
    case Signal::StbB: return "STBB";
    case Signal::IbfB: return "IBFB";
    case Signal::ObfB: return "OBFB";
    case Signal::AckB: return "ACKB";
    case Signal::IntrB: return "INTRB";
    case Signal::Data: break;
    }
    return "";
}

Ppi8255::Ppi8255()
{
    Reset();
}

void Ppi8255::Reset()
{
    SetMode(kResetControlWord);
}

constexpr Ppi8255::Layout Ppi8255::LayoutOf(uint8_t word)
{
    Layout layout;
    const unsigned modeA = (word >> kGroupAModeShift) & kGroupAModeMask;
    layout.mode = {modeA >= 2 ? 2u : modeA, (word & kGroupBMode1) ? 1u : 0u}; // 1x selects mode 2
    const uint8_t inputFlags[2] = {kPortAInput, kPortBInput};
    for (Group group : {GroupA, GroupB}) {
        const unsigned mode = layout.mode[group];
        const bool input = word & inputFlags[group];
        layout.strobedInput[group] = mode == 2 || (mode == 1 && input);
        layout.strobedOutput[group] = mode == 2 || (mode == 1 && !input);
        const HandshakeBits &at = kGroupBits[group];
        if (mode != 0)
            layout.handshakeOutputsC |= Bit(at.intr);
        if (layout.strobedInput[group]) {
            layout.handshakeOutputsC |= Bit(at.ibf);
            layout.handshakeC |= Bit(at.stb);
        }
        if (layout.strobedOutput[group]) {
            layout.handshakeOutputsC |= Bit(at.obf);
            layout.handshakeC |= Bit(at.ack);
        }
    }
    layout.handshakeC |= layout.handshakeOutputsC;
    // A write to port C reaches only the lines of groups in mode 0: a strobed group's own lines
    // are changed by the bit set/reset word alone.
    const uint8_t modeZeroLines = static_cast<uint8_t>((layout.mode[GroupA] == 0 ? kUpperHalf : 0) |
                                                       (layout.mode[GroupB] == 0 ? kLowerHalf : 0));
    layout.writableC = static_cast<uint8_t>(modeZeroLines & ~layout.handshakeC);
    const uint8_t outputs = static_cast<uint8_t>(((word & kPortCUpperInput) ? 0x00 : kUpperHalf) |
                                                 ((word & kPortCLowerInput) ? 0x00 : kLowerHalf));
    layout.dataOutputsC = static_cast<uint8_t>(outputs & ~layout.handshakeC);
    layout.strobed = layout.mode[GroupA] != 0 || layout.mode[GroupB] != 0;
    layout.driven = {static_cast<uint8_t>(layout.mode[GroupA] == 2 || (word & kPortAInput) ? 0x00 : 0xFF),
                     static_cast<uint8_t>((word & kPortBInput) ? 0x00 : 0xFF),
                     static_cast<uint8_t>(layout.dataOutputsC | layout.handshakeOutputsC)};
    return layout;
}

const Ppi8255::Layout &Ppi8255::LayoutFor(uint8_t word)
{
    // A mode set is what a program writes to choose its directions, often once a request:
    // the layouts of all 128 mode-set words are worked out at compile time.
    static constexpr std::array<Layout, 128> kLayouts = [] {
        std::array<Layout, 128> layouts{};
        for (unsigned low = 0; low < layouts.size(); ++low)
            layouts[low] = LayoutOf(static_cast<uint8_t>(kModeSet | low));
        return layouts;
    }();
    return kLayouts[word & ~kModeSet & 0xFF];
}

uint8_t Ppi8255::HandshakeLevelsOfC() const
{
    uint8_t levels = 0;
    for (Group group : {GroupA, GroupB}) {
        const HandshakeBits &at = kGroupBits[group];
        const Handshake &state = handshake_[group];
        if (GroupMode(group) != 0 && state.intr)
            levels |= Bit(at.intr);
        if (StrobedInput(group) && state.ibf)
            levels |= Bit(at.ibf);
        if (StrobedOutput(group) && !state.obfFull)
            levels |= Bit(at.obf); // OBF is active low
    }
    return levels;
}

// The status read of port C: the handshake outputs as they stand, and in the places of the
// STB and ACK inputs the INTE flags that the bit set/reset word writes there.
uint8_t Ppi8255::StatusOfC() const
{
    uint8_t status = HandshakeLevelsOfC();
    for (Group group : {GroupA, GroupB}) {
        const HandshakeBits &at = kGroupBits[group];
        const Handshake &state = handshake_[group];
        if (StrobedInput(group) && state.inteInput)
            status |= Bit(at.stb);
        if (StrobedOutput(group) && state.inteOutput)
            status |= Bit(at.ack);
    }
    return status;
}

uint8_t Ppi8255::DrivenBits(unsigned port) const
{
    if (port >= kPortCount)
        return 0x00;
    // In mode 2 port A drives its lines only while ACK is low.
    if (port == PortA && GroupMode(GroupA) == 2)
        return LineLow(PortC, kGroupBits[GroupA].ack) ? 0xFF : 0x00;
    return layout_.driven[port];
}

void Ppi8255::StrobedDrive(PortLevels &driven, PortLevels &levels) const
{
    for (unsigned port = 0; port < kPortCount; ++port) {
        driven[port] = DrivenBits(port);
        levels[port] = DriveLevels(port);
    }
}

uint8_t Ppi8255::DriveLevels(unsigned port) const
{
    if (port != PortC)
        return port < kPortCount ? latches_[port] : 0x00;
    if (!layout_.strobed)
        return latches_[PortC];
    return static_cast<uint8_t>((latches_[PortC] & ~layout_.handshakeC) | HandshakeLevelsOfC());
}

Ppi8255::LineRole Ppi8255::Role(unsigned port, unsigned bit) const
{
    LineRole role;
    if (port == PortA) {
        role.mode = GroupMode(GroupA);
        role.direction = role.mode == 2             ? Direction::Bidirectional
                         : (control_ & kPortAInput) ? Direction::Input
                                                    : Direction::Output;
        return role;
    }
    if (port == PortB) {
        role.mode = GroupMode(GroupB);
        role.direction = (control_ & kPortBInput) ? Direction::Input : Direction::Output;
        return role;
    }
    for (Group group : {GroupA, GroupB}) {
        const HandshakeBits &at = kGroupBits[group];
        const bool a = group == GroupA;
        const auto is = [&](unsigned position, Signal signal, Direction direction) {
            if (bit != position)
                return false;
            role = {GroupMode(group), direction, signal};
            return true;
        };
        if (GroupMode(group) != 0 && is(at.intr, a ? Signal::IntrA : Signal::IntrB, Direction::Output))
            return role;
        if (StrobedInput(group) && (is(at.stb, a ? Signal::StbA : Signal::StbB, Direction::Input) ||
                                    is(at.ibf, a ? Signal::IbfA : Signal::IbfB, Direction::Output)))
            return role;
        if (StrobedOutput(group) && (is(at.ack, a ? Signal::AckA : Signal::AckB, Direction::Input) ||
                                     is(at.obf, a ? Signal::ObfA : Signal::ObfB, Direction::Output)))
            return role;
    }
    const bool upper = bit >= 4;
    role.mode = GroupMode(upper ? GroupA : GroupB);
    role.direction = (control_ & (upper ? kPortCUpperInput : kPortCLowerInput)) ? Direction::Input
                                                                                 : Direction::Output;
    return role;
}

uint8_t Ppi8255::ReadValue(unsigned reg) const
{
    if (reg == PortA || reg == PortB) {
        const Group group = reg == PortA ? GroupA : GroupB;
        if (StrobedInput(group))
            return handshake_[group].inputLatch;
        return Mix(latches_[reg], pins_[reg], DrivenBits(reg));
    }
    if (reg == PortC) {
        const uint8_t outputs = layout_.dataOutputsC;
        const uint8_t inputs = static_cast<uint8_t>(~outputs & ~layout_.handshakeC);
        const uint8_t data = static_cast<uint8_t>((latches_[PortC] & outputs) | (pins_[PortC] & inputs));
        return layout_.strobed ? static_cast<uint8_t>(data | StatusOfC()) : data;
    }
    return kFloatingBus;
}

uint32_t Ppi8255::StrobedReadValues() const
{
    uint32_t values = 0;
    for (unsigned reg = PortA; reg <= Control; ++reg)
        values |= uint32_t{ReadValue(reg)} << (8 * reg);
    return values;
}

uint8_t Ppi8255::Read(unsigned reg, const PortLevels &pins)
{
    SetPins(pins);
    const uint8_t value = ReadValue(reg);
    if (reg == PortA || reg == PortB) {
        const Group group = reg == PortA ? GroupA : GroupB;
        if (StrobedInput(group)) {
            Handshake &state = handshake_[group];
            state.intr = false; // as the read begins
            state.ibf = false;  // as it ends
            Settle();
        }
    }
    return value;
}

void Ppi8255::Write(unsigned reg, uint8_t value)
{
    if (reg == PortA || reg == PortB) {
        latches_[reg] = value; // whatever the direction: it shows only on the bits the port drives
        const Group group = reg == PortA ? GroupA : GroupB;
        if (StrobedOutput(group)) {
            Handshake &state = handshake_[group];
            state.intr = false;   // as the write begins
            state.obfFull = true; // as it ends
            Settle();
        }
    } else if (reg == PortC) {
        const uint8_t writable = layout_.writableC;
        latches_[PortC] = static_cast<uint8_t>((latches_[PortC] & ~writable) | (value & writable));
    } else if (reg == Control && (value & kModeSet)) {
        SetMode(value);
    } else if (reg == Control) {
        SetResetPortCBit(value);
    }
}

// A mode set resets every output latch and every handshake flip-flop, the INTE flags
// included, whatever the groups' modes were before. The flip-flops are not applied to the pins
// here: a line the chip drove until now still shows its drive at the pins, and a strobe line
// it drove low is no strobe once it is an input. What such a line carries is known only when
// the board around the chip shows the new levels (SetPins, or the next cycle).
void Ppi8255::SetMode(uint8_t word)
{
    control_ = word;
    layout_ = LayoutFor(word);
    latches_ = {};
    handshake_ = {};
}

// The bit set/reset word reaches one line of port C: on a strobed group's STB or ACK place it
// sets or clears that side's INTE; on its IBF, OBF or INTR it sets the line itself; elsewhere
// it sets the latch bit.
void Ppi8255::SetResetPortCBit(uint8_t word)
{
    const unsigned bit = (word >> kBitNumberShift) & kBitNumberMask;
    const bool set = word & kBitSet;
    for (Group group : {GroupA, GroupB}) {
        const HandshakeBits &at = kGroupBits[group];
        Handshake &state = handshake_[group];
        bool handled = false;
        if (StrobedInput(group) && bit == at.stb) {
            state.inteInput = set;
            handled = true;
        }
        if (StrobedOutput(group) && bit == at.ack) {
            state.inteOutput = set;
            handled = true;
        }
        if (StrobedInput(group) && bit == at.ibf) {
            state.ibf = set;
            handled = true;
        }
        if (StrobedOutput(group) && bit == at.obf) {
            state.obfFull = !set;
            handled = true;
        }
        if (GroupMode(group) != 0 && bit == at.intr) {
            state.intr = set;
            handled = true;
        }
        if (handled) {
            Settle();
            return;
        }
    }
    if (set)
        latches_[PortC] = static_cast<uint8_t>(latches_[PortC] | Bit(bit));
    else
        latches_[PortC] = static_cast<uint8_t>(latches_[PortC] & ~Bit(bit));
}

// The flip-flops are set by levels (STB low, ACK low, INTR's condition) and reset by the edges
// of read and write cycles, so that after every cycle and every change at the pins the levels
// are applied again.
void Ppi8255::SettleHandshakes()
{
    for (Group group : {GroupA, GroupB}) {
        const HandshakeBits &at = kGroupBits[group];
        Handshake &state = handshake_[group];
        const bool input = StrobedInput(group);
        const bool output = StrobedOutput(group);
        if (input && LineLow(PortC, at.stb)) {
            state.inputLatch = pins_[at.port]; // the latch follows the lines while STB is low
            state.ibf = true;
        }
        if (output && LineLow(PortC, at.ack))
            state.obfFull = false;
        const bool inputRequest = input && state.inteInput && state.ibf && !LineLow(PortC, at.stb);
        const bool outputRequest = output && state.inteOutput && !state.obfFull && !LineLow(PortC, at.ack);
        if (inputRequest || outputRequest)
            state.intr = true;
    }
}

} // namespace ntsim

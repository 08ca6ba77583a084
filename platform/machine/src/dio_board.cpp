#include "dio_board.h"

namespace ntsim {

DioBoard::DioBoard(const SlotConfig &config)
    : loopback_(config.loopback)
{
    for (unsigned port = 0; port < kPortCount; ++port) {
        outsideDriven_[port] = static_cast<uint8_t>(config.outsideDriven[port] | ~config.lines[port]);
        outsideLevels_[port] = config.lines[port];
    }
    OutsideChanged();
    Settle();
}

uint8_t DioBoard::Read(unsigned offset)
{
    if (!Populated(offset))
        return Ppi8255::kFloatingBus;
    const uint8_t value = ppi_.Read(offset, wire_);
    if (!Ppi8255::Same(seen_, wire_))
        seen_ = wire_;
    if (ppi_.Strobed())
        Settle(); // the read may have ended a strobed transfer; in mode 0 it changes nothing
    return value;
}

void DioBoard::Write(unsigned offset, uint8_t value)
{
    if (!Populated(offset))
        return;
    ppi_.Write(offset, value);
    // After a mode set or a handshake the chip must see the pins again, even where they did
    // not change: a strobe held low from outside is a strobe for a new mode too.
    Settle(ppi_.Strobed());
}

void DioBoard::DriveOutside(unsigned port, uint8_t mask, uint8_t levels, bool release)
{
    if (release) {
        outsideDriven_[port] = static_cast<uint8_t>(outsideDriven_[port] & ~mask);
        outsideLevels_[port] = static_cast<uint8_t>(outsideLevels_[port] | mask);
    } else {
        outsideDriven_[port] = static_cast<uint8_t>(outsideDriven_[port] | mask);
        outsideLevels_[port] = static_cast<uint8_t>((outsideLevels_[port] & ~mask) | (levels & mask));
    }
    OutsideChanged();
    Settle();
}

void DioBoard::OutsideChanged()
{
    for (unsigned port = 0; port < kPortCount; ++port)
        outsideWire_[port] = static_cast<uint8_t>(outsideLevels_[port] | ~outsideDriven_[port]);
}

LineSource DioBoard::Source(unsigned port, unsigned bit) const
{
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    if (boardDriven_[port] & mask)
        return LineSource::Board;
    if (crossDriven_[port] & mask)
        return LineSource::Loopback;
    const bool tied = loopback_ && port != Ppi8255::PortC;
    const uint8_t outside = tied ? outsideDriven_[Ppi8255::PortA] | outsideDriven_[Ppi8255::PortB] : outsideDriven_[port];
    return (outside & mask) ? LineSource::Outside : LineSource::PullUp;
}

LineState DioBoard::State(unsigned port, unsigned bit) const
{
    LineState state;
    state.level = (wire_[port] >> bit) & 1;
    state.source = Source(port, bit);
    state.latch = (ppi_.Latch(port) >> bit) & 1;
    state.role = ppi_.Role(port, bit);
    state.contended = Contended(port, bit);
    return state;
}

// With no group strobed the pins move nothing in the chip, and one round is all there is: the
// way of every plain cycle, which keeps the rounds' loop out of its frame.
void DioBoard::Settle(bool showPins)
{
    if (ppi_.Strobed()) [[unlikely]]
        return SettleStrobed(showPins);
    Resolve();
    if (showPins || !Ppi8255::Same(wire_, seen_)) {
        seen_ = wire_;
        ppi_.SetPins(wire_);
    }
}

// The handshake inputs are never driven by the chip, so what the chip drives settles within a
// few rounds: its flip-flops follow the strobes, its drive follows its flip-flops.
void DioBoard::SettleStrobed(bool showPins)
{
    constexpr int kRounds = 4;
    for (int round = 0;; ++round) {
        Resolve();
        if (round == kRounds || (!showPins && Ppi8255::Same(wire_, seen_)))
            return;
        showPins = false;
        seen_ = wire_;
        ppi_.SetPins(wire_);
        if (!ppi_.Strobed())
            return;
    }
}

// The outside is weak against the chip: a line the chip drives shows the chip's level, one the
// outside drives shows the outside's, and one that nothing drives is pulled up. With the
// loopback cable each line of port A is one wire with the same line of port B: when either
// chip side drives it the wire has the driven level, when both drive it a low wins, and
// otherwise the outside ends of both ports (a low winning) or the pull-ups set it. Each port
// still reads back its own latch on the lines it drives, as every output does.
void DioBoard::Resolve()
{
    PortLevels strobedDriven;
    PortLevels strobedDrive;
    const Ppi8255::DriveState state = ppi_.Drive(strobedDriven, strobedDrive);
    const PortLevels &driven = state.driven;
    const PortLevels &drive = state.levels;
    // Port by port, spelt out, and every level worked out before any is stored: a loop over three
    // bytes, or a store that the compiler must assume may change the bytes it reads next, costs
    // more than the bytes after every cycle (the bench's "Zarn_WriteDigitalPort round trip").
    const auto level = [&](unsigned port) {
        return static_cast<uint8_t>((drive[port] & driven[port]) | (outsideWire_[port] & ~driven[port]));
    };
    const PortLevels wire{level(Ppi8255::PortA), level(Ppi8255::PortB), level(Ppi8255::PortC)};
    const PortLevels boardDriven = driven;
    if (!loopback_) {
        wire_ = wire;
        boardDriven_ = boardDriven;
        crossDriven_ = {};
        contended_ = {};
        return;
    }
    constexpr unsigned A = Ppi8255::PortA, B = Ppi8255::PortB;
    const uint8_t eitherDriven = driven[A] | driven[B];
    const uint8_t boardLevel = static_cast<uint8_t>((drive[A] | ~driven[A]) & (drive[B] | ~driven[B]));
    const uint8_t outsideLevel = outsideWire_[A] & outsideWire_[B];
    const uint8_t tied = static_cast<uint8_t>((boardLevel & eitherDriven) | (outsideLevel & ~eitherDriven));
    // Two outputs tied together at different levels: the low one wins, and neither is what its
    // latch says.
    const uint8_t fought = static_cast<uint8_t>(driven[A] & driven[B] & (drive[A] ^ drive[B]));
    crossDriven_ = {static_cast<uint8_t>(driven[B] & ~driven[A]), static_cast<uint8_t>(driven[A] & ~driven[B]), 0};
    contended_ = {fought, fought, 0};
    wire_ = {tied, tied, wire[Ppi8255::PortC]};
    boardDriven_ = boardDriven;
}

} // namespace ntsim

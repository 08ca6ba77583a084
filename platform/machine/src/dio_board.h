// The 24-line digital I/O board: a 16-port window whose offsets 0 to 3 are an 8255 and whose
// offsets 4 to 15 are unpopulated, and the lines at its connector.
#pragma once

#include "ntsim/machine.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ntsim {

class DioBoard {
public:
    static constexpr unsigned kWindowLength = 16;
    // Offsets 0 to 3 reach the chip; the others are unpopulated and float.
    static constexpr bool Populated(unsigned offset) { return offset <= Ppi8255::Control; }

    explicit DioBoard(const SlotConfig &config);

    uint8_t Read(unsigned offset);
    void Write(unsigned offset, uint8_t value);
    void DriveOutside(unsigned port, uint8_t mask, uint8_t levels, bool release);
    // What the outside does at each port: the lines it drives, and their levels there.
    const PortLevels &OutsideDriven() const { return outsideDriven_; }
    const PortLevels &OutsideLevels() const { return outsideLevels_; }

    // The level on each line of port 0..2 at the connector, and who sets it.
    uint8_t Lines(unsigned port) const { return wire_[port]; }
    LineSource Source(unsigned port, unsigned bit) const;
    LineState State(unsigned port, unsigned bit) const;
    // Whether two outputs tied by the cable drive the line to different levels.
    bool Contended(unsigned port, unsigned bit) const { return (contended_[port] >> bit) & 1; }

    // While a read cycle changes nothing on the board (no group strobed, the chip shown the
    // wire as it stands): what a read of each of the chip's registers gives, register 0 in the
    // lowest byte. Nothing while a read would move the board.
    std::optional<uint32_t> QuietReads() const
    {
        if (ppi_.Strobed() || !Ppi8255::Same(wire_, seen_))
            return std::nullopt;
        return ppi_.ReadValues();
    }

private:
    // Works out the wire from the chip's drive and the outside, and lets the chip see it,
    // until neither changes the other any more.
    void Settle(bool showPins = false);
    [[gnu::noinline]] void SettleStrobed(bool showPins);
    void Resolve();
    // Works out outsideWire_ again after a change of the outside.
    void OutsideChanged();

    Ppi8255 ppi_;
    PortLevels outsideDriven_;
    PortLevels outsideLevels_;
    PortLevels outsideWire_{}; // what the outside alone puts on each line, the pull-ups included
    bool loopback_;
    PortLevels wire_ = Ppi8255::kAllHigh;
    PortLevels seen_ = Ppi8255::kAllHigh;  // the levels the chip was last shown
    PortLevels boardDriven_{};             // the lines the chip drives on each port
    PortLevels crossDriven_{};             // with the cable: the lines the other port drives
    PortLevels contended_{};               // with the cable: lines both ports drive, to different levels
};

} // namespace ntsim

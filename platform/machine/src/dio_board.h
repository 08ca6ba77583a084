// The 24-line digital I/O board (adapter 0x6028): a 16-port window whose offsets 0 to 3 are an
// 8255 and whose offsets 4 to 15 are unpopulated, and the lines at its connector.
#pragma once

#include "ntsim/ppi8255.h"

#include <array>
#include <cstdint>

namespace ntsim {

class DioBoard {
public:
    static constexpr uint16_t kAdapterId = 0x6028;
    static constexpr unsigned kWindowLength = 16;

    DioBoard(const std::array<uint8_t, 3> &externalLevels, bool loopback);

    uint8_t Read(unsigned offset) const;
    void Write(unsigned offset, uint8_t value);

    void SetExternal(unsigned port, uint8_t level) { external_[port] = level; }
    // The level on each line of port 0..2 at the connector.
    uint8_t Lines(unsigned port) const { return Pins()[port]; }

private:
    std::array<uint8_t, 3> Pins() const;

    Ppi8255 ppi_;
    std::array<uint8_t, 3> external_;
    bool loopback_;
};

} // namespace ntsim

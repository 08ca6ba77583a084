// A value change dump (IEEE 1364 VCD) of boards' lines and bus cycles, as a logic analyser on
// each board's connector and bus would take it. Each board is a scope `boardN` with its 24 lines
// (boardN_A0 to boardN_C7: a name is unique in the whole dump, for readers that drop the scopes)
// and a scope `bus` inside it: the register's address lines boardN_a0 to _a3, the data lines
// boardN_d0 to _d7, and the strobes boardN_rd and _wr, high for one time unit per cycle. With
// vectors, each port is also an 8-bit vector (boardN_A, _B, _C) and the bus's address and data
// are vectors (boardN_address, _data): some readers take no vectors and read nothing of a dump
// that has them, so they come only when asked for. The time unit is a microsecond; time 0 is the start of the
// dump (the host's time then is in the header's comment), and an event's time is moved later only
// where two cycles of a board would otherwise share a strobe.
#pragma once

#include "ntsim/machine.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ntsim::tool {

class VcdWriter {
public:
    struct Board {
        unsigned board = 0;
        std::array<uint8_t, kLineCount> levels{}; // at the start, port A's bit 0 first
        // The machine file's names ("" for none): a named line's wire is boardN_A0_motor, a
        // named port's vector boardN_B_sensors, still unique in the whole dump.
        std::array<std::string, kLineCount> lineNames{};
        std::array<std::string, kPortCount> portNames{};
    };

    // Writes the header and the boards' levels at `startNanoseconds`.
    VcdWriter(std::ostream &out, std::span<const Board> boards, uint64_t startNanoseconds,
              std::string_view comment, bool vectors = false);

    // Events in the order they happened; those of a board that is not in the dump are left out.
    void LineChanged(uint64_t nanoseconds, unsigned board, unsigned port, unsigned bit, uint8_t level);
    void Cycle(uint64_t nanoseconds, unsigned board, unsigned offset, uint8_t value, bool write);
    // Ends the last strobes and marks the end of the dump.
    void Finish(uint64_t nanoseconds);

private:
    static constexpr unsigned kAddressLines = 4;
    static constexpr unsigned kDataLines = 8;
    struct Dumped {
        unsigned board;
        std::array<uint8_t, kLineCount> levels;
        std::array<std::string, kLineCount> lineNames;
        std::array<std::string, kPortCount> portNames;
        unsigned address = 0;
        uint8_t data = 0;
        bool strobeHigh = false;
        bool strobeIsWrite = false;
        uint64_t strobeFalls = 0; // valid while strobeHigh
        unsigned firstCode = 0;   // of its variables: lines, a0..a3, d0..d7, rd, wr
        unsigned firstVector = 0; // with vectors: of A, B, C, address, data
    };
    uint64_t Microseconds(uint64_t nanoseconds) const; // since the start of the dump
    Dumped *Find(unsigned board);
    void Advance(uint64_t time);
    void Bit(unsigned code, unsigned value);
    void Vector(unsigned code, unsigned value, unsigned width);
    void PortVector(const Dumped &board, unsigned port);
    // Ends every strobe that falls at or before `time`, in time order.
    void EndStrobesUntil(uint64_t time);

    std::ostream &out_;
    std::vector<Dumped> boards_;
    uint64_t origin_;
    bool vectors_;
    uint64_t time_ = 0;
};

// The identifier code of a variable: printable characters '!' to '~', as short as may be.
std::string VcdCode(unsigned index);

} // namespace ntsim::tool

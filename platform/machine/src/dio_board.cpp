#include "dio_board.h"

namespace ntsim {

DioBoard::DioBoard(const std::array<uint8_t, 3> &externalLevels, bool loopback)
    : external_(externalLevels), loopback_(loopback)
{
}

uint8_t DioBoard::Read(unsigned offset) const
{
    if (offset > Ppi8255::Control)
        return Ppi8255::kFloatingBus; // unpopulated
    return ppi_.Read(offset, Pins());
}

void DioBoard::Write(unsigned offset, uint8_t value)
{
    if (offset <= Ppi8255::Control)
        ppi_.Write(offset, value);
}

// The external levels are weak (pull-ups, or whatever is wired to the connector): a line the
// chip drives shows the chip's latch. With the loopback cable each line of port A is one wire
// with the same line of port B: when one side drives, the other reads what it drives; when
// neither drives, the wire is low if either side's external level is low; when both drive, a
// low wins (each port still reads back its own latch, as every output does).
std::array<uint8_t, 3> DioBoard::Pins() const
{
    std::array<uint8_t, 3> pins{};
    for (unsigned port = 0; port < 3; ++port) {
        const uint8_t driven = ppi_.DrivenBits(port);
        pins[port] = static_cast<uint8_t>((ppi_.Latch(port) & driven) | (external_[port] & ~driven));
    }
    if (loopback_) {
        const uint8_t drivenA = ppi_.DrivenBits(Ppi8255::PortA);
        const uint8_t drivenB = ppi_.DrivenBits(Ppi8255::PortB);
        const uint8_t anyDriven = drivenA | drivenB;
        const uint8_t drivenLevel = static_cast<uint8_t>((ppi_.Latch(Ppi8255::PortA) | ~drivenA) &
                                                         (ppi_.Latch(Ppi8255::PortB) | ~drivenB));
        const uint8_t pulledLevel = external_[Ppi8255::PortA] & external_[Ppi8255::PortB];
        const uint8_t wire = static_cast<uint8_t>((drivenLevel & anyDriven) | (pulledLevel & ~anyDriven));
        pins[Ppi8255::PortA] = wire;
        pins[Ppi8255::PortB] = wire;
    }
    return pins;
}

} // namespace ntsim

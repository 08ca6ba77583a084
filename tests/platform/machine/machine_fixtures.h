// Machines the machine tests share.
#pragma once

#include "ntsim/machine.h"

namespace ntsim::test {

// The board in `slot` at I/O `base`, with the outside levels of its lines.
inline SlotConfig Board(unsigned slot, uint16_t base, PortLevels lines = Ppi8255::kAllHigh, bool loopback = false)
{
    SlotConfig config = DioBoardSlot(slot, {.base = base});
    config.lines = lines;
    config.loopback = loopback;
    return config;
}

// Boards in slots 2 (ports 0x300-0x30F) and 5 (0x400-0x40F), each with its own line levels,
// and an adapter of another kind in slot 3 whose POS data would put it at 0x500.
inline MachineConfig TwoBoards(Translation translation = Translation::Io)
{
    MachineConfig config;
    config.translation = translation;
    config.slots.push_back(Board(2, 0x300, {0x12, 0x34, 0x56}));
    SlotConfig other = Board(3, 0x500);
    other.adapter = 0x1234;
    config.slots.push_back(other);
    config.slots.push_back(Board(5, 0x400, {0xA1, 0xB2, 0xC3}));
    return config;
}

} // namespace ntsim::test

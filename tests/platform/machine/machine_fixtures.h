// Machines the machine tests share.
#pragma once

#include "ntsim/machine.h"

namespace ntsim::testing_machines {

inline SlotConfig Board(unsigned slot, uint8_t pos3, std::array<uint8_t, 3> lines = {0xFF, 0xFF, 0xFF},
                        bool loopback = false)
{
    SlotConfig config;
    config.number = slot;
    config.pos = {0x51, pos3, 0x00, 0x00};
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
    config.slots.push_back(Board(2, 0x03, {0x12, 0x34, 0x56}));
    SlotConfig other = Board(3, 0x05);
    other.adapter = 0x1234;
    config.slots.push_back(other);
    config.slots.push_back(Board(5, 0x04, {0xA1, 0xB2, 0xC3}));
    return config;
}

} // namespace ntsim::testing_machines

// Each HAL test runs on a machine of its own and a fault plan with nothing armed: the process's
// rooms start each case afresh.
#pragma once

#include "ntsim/faults.h"
#include "ntsim/machine.h"
#include "ntsim/process.h"
#include <nthal.h>

#include <gtest/gtest.h>

namespace ntsim {

class HalTest : public testing::Test {
protected:
    void SetUp() override { EXPECT_EQ(process::Reset(), std::vector<std::string>{}); }
    void TearDown() override { EXPECT_EQ(process::Reset(), std::vector<std::string>{}); }

    Machine &Install(const MachineConfig &config)
    {
        InstallMachine(std::make_unique<Machine>(config));
        return *CurrentMachine();
    }

    // POS registers 4 and 5, which the board does not use, carry values of their own, so that
    // a test sees that they are passed through.
    static SlotConfig Board(unsigned slot, uint16_t base, uint16_t adapter = kDioBoardAdapterId)
    {
        SlotConfig board = DioBoardSlot(slot, {.base = base});
        board.adapter = adapter;
        board.pos[2] = 0x07;
        board.pos[3] = 0x08;
        board.lines = {0x12, 0x34, 0x56};
        return board;
    }

    static MachineConfig Boards(Translation translation = Translation::Io)
    {
        MachineConfig config;
        config.translation = translation;
        config.slots = {Board(2, 0x300), Board(7, 0x400, 0xABCD)};
        return config;
    }
};

inline PHYSICAL_ADDRESS Physical(LONGLONG address)
{
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = address;
    return physical;
}

} // namespace ntsim

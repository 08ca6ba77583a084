// The board access library over the whole platform: a booted machine and kernel with the Zarn
// driver, and every message box recorded instead of shown.
#pragma once

#include <Zarn.h>

#include <ntsim/faults.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/msgbox.h>
#include <ntsim/process.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct Box {
    std::string title;
    std::string text;
    bool operator==(const Box &) const = default;
};

inline void PrintTo(const Box &box, std::ostream *out)
{
    *out << '"' << box.title << ": " << box.text << '"';
}

// Boards 0 to count-1 in slots 0 to count-1, each with its own interrupt level and base.
inline ntsim::MachineConfig NumberedBoards(unsigned count)
{
    ntsim::MachineConfig config;
    for (unsigned slot = 0; slot < count; ++slot)
        config.slots.push_back(ntsim::DioBoardSlot(slot, {.base = static_cast<uint16_t>((0x10 + slot) * 0x100),
                                                          .irq = static_cast<uint8_t>(slot + 2),
                                                          .enabled = slot % 2 == 0}));
    return config;
}

// The record that opening the board of `slot` gives.
inline Zarn_BOARD_INFO ExpectedRecord(const ntsim::SlotConfig &slot, HANDLE handle)
{
    const ntsim::BoardSettings settings = ntsim::SettingsFromPos(slot.pos);
    Zarn_BOARD_INFO info{};
    info.AdapterID = slot.adapter;
    info.IRQ = settings.irq;
    info.Enabled = settings.enabled;
    info.Direction = 0x9B;
    info.Base = settings.base;
    info.Slot = slot.number + 1;
    info.Handle = handle;
    return info;
}

inline bool operator==(const Zarn_BOARD_INFO &a, const Zarn_BOARD_INFO &b)
{
    return a.AdapterID == b.AdapterID && a.IRQ == b.IRQ && a.Enabled == b.Enabled &&
           a.Direction == b.Direction && a.Base == b.Base && a.Slot == b.Slot && a.Handle == b.Handle;
}

inline void PrintTo(const Zarn_BOARD_INFO &info, std::ostream *out)
{
    *out << std::hex << "{AdapterID 0x" << info.AdapterID << ", IRQ " << std::dec << info.IRQ << ", Enabled "
         << int(info.Enabled) << ", Direction 0x" << std::hex << int(info.Direction) << ", Base 0x" << info.Base
         << std::dec << ", Slot " << info.Slot << ", Handle " << info.Handle << "}";
}

inline const Zarn_BOARD_INFO kNoRecord{};

class ZarnLibrary : public ::testing::Test {
protected:
    void SetUp() override { Boot(ntsim::MachineConfig::Default()); }

    void Boot(const ntsim::MachineConfig &config)
    {
        ntsim::kernel::Shutdown();
        ntsim::kernel::BootResult result = ntsim::kernel::Boot(config);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
    }

    // Zarn_OpenBoard, with the handle closed at the end of the test if it is valid.
    HANDLE Open(int board)
    {
        HANDLE handle = Zarn_OpenBoard(board);
        if (handle != INVALID_HANDLE_VALUE)
            opened_.push_back(handle);
        return handle;
    }

    // Zarn_CloseBoard of a handle of Open().
    int Close(HANDLE handle)
    {
        std::erase(opened_, handle);
        return Zarn_CloseBoard(handle);
    }

    // The boxes shown since the last call, in order; each must have had no owner and OK alone.
    std::vector<Box> TakeBoxes()
    {
        std::vector<Box> boxes;
        for (const ntsim::MessageBoxCall &call : recorder_.Calls()) {
            EXPECT_EQ(call.owner, nullptr) << call.text;
            EXPECT_EQ(call.type, static_cast<unsigned>(MB_OK)) << call.text;
            boxes.push_back({call.title, call.text});
        }
        recorder_.Clear();
        return boxes;
    }

    ntsim::Machine &Machine() { return *ntsim::CurrentMachine(); }

    void TearDown() override
    {
        for (HANDLE handle : opened_)
            Zarn_CloseBoard(handle);
        EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
        EXPECT_EQ(ntsim::process::Reset(), std::vector<std::string>{});
    }

private:
    ntsim::MessageBoxRecorder recorder_;
    std::vector<HANDLE> opened_;
};

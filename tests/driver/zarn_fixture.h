// The Zarn driver on a booted kernel, reached through the system-call surface as callers do.
#pragma once

#include <zarnioctl.h>

#include <ntddk.h>

#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/process.h>
#include <ntsim/syscall.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline ntsim::SlotConfig Board(unsigned slot, const ntsim::BoardSettings &settings = {})
{
    return ntsim::DioBoardSlot(slot, settings);
}

inline ntsim::SlotConfig OtherAdapter(unsigned slot, uint16_t adapter)
{
    ntsim::SlotConfig other = Board(slot, {.base = 0x400, .irq = 0});
    other.adapter = adapter;
    return other;
}

inline ntsim::MachineConfig Machine(std::vector<ntsim::SlotConfig> slots,
                                    ntsim::Translation translation = ntsim::Translation::Io)
{
    ntsim::MachineConfig config;
    config.slots = std::move(slots);
    config.translation = translation;
    return config;
}

inline std::string Lines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

struct Answer {
    NTSTATUS status;
    uint32_t returned;
    std::vector<uint8_t> output;
};

inline Answer Send(uint64_t handle, uint32_t code, const std::vector<uint8_t> &input, uint32_t outputLength)
{
    Answer answer{0, 0, std::vector<uint8_t>(outputLength, 0xAA)};
    answer.status = NtSimDeviceIoControlFile(handle, code, input.empty() ? nullptr : input.data(),
                                             static_cast<uint32_t>(input.size()),
                                             outputLength ? answer.output.data() : nullptr, outputLength,
                                             &answer.returned);
    return answer;
}

inline std::string BoardPath(unsigned number)
{
    return "\\DosDevices\\Zarn" + std::to_string(number);
}

class ZarnDriver : public ::testing::Test {
protected:
    // Boots the machine with the system's drivers; returns the load's status.
    NTSTATUS BootMachine(const ntsim::MachineConfig &config)
    {
        ntsim::kernel::BootResult result = ntsim::kernel::Boot(config);
        EXPECT_TRUE(result.leftBehind.Empty()) << Lines(result.leftBehind.Describe());
        return result.status;
    }

    uint64_t OpenBoard(unsigned number)
    {
        uint64_t handle = 0;
        EXPECT_EQ(NtSimOpenFile(BoardPath(number).c_str(), GENERIC_READ | GENERIC_WRITE, &handle),
                  STATUS_SUCCESS)
            << BoardPath(number);
        handles_.push_back(handle);
        return handle;
    }

    void TearDown() override
    {
        for (uint64_t handle : handles_)
            NtSimClose(handle);
        EXPECT_EQ(ntsim::process::Reset(), std::vector<std::string>{});
    }

private:
    std::vector<uint64_t> handles_;
};

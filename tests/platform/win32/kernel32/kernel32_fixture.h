// A booted kernel with the Zarn driver, reached through the Win32 calls as programs reach it.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <zarnioctl.h>

#include <ntsim/faults.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/process.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline ntsim::MachineConfig BoardsInSlots(std::vector<unsigned> slots)
{
    ntsim::MachineConfig config = ntsim::MachineConfig::Default();
    config.slots.clear();
    for (unsigned number : slots)
        config.slots.push_back(ntsim::DioBoardSlot(number, {.base = static_cast<uint16_t>(0x300 + number * 0x100)}));
    return config;
}

inline uintptr_t Value(HANDLE handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

class Win32Devices : public ::testing::Test {
protected:
    void Boot(const ntsim::MachineConfig &config = ntsim::MachineConfig::Default())
    {
        ntsim::kernel::BootResult result = ntsim::kernel::Boot(config);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
    }

    void SetUp() override { Boot(); }

    void Reboot(const ntsim::MachineConfig &config)
    {
        ntsim::kernel::Shutdown();
        Boot(config);
    }

    HANDLE Open(const char *path, DWORD access = GENERIC_READ | GENERIC_WRITE)
    {
        HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            opened_.push_back(handle);
        return handle;
    }

    // Closes a handle of Open() now, so that TearDown leaves it alone.
    BOOL Close(HANDLE handle)
    {
        std::erase(opened_, handle);
        return CloseHandle(handle);
    }

    void TearDown() override
    {
        for (HANDLE handle : opened_)
            EXPECT_TRUE(CloseHandle(handle)) << Value(handle);
        EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
        EXPECT_EQ(ntsim::process::Reset(), std::vector<std::string>{});
    }

private:
    std::vector<HANDLE> opened_;
};

// A kernel booted on the default machine with the echo driver, and what its requests need.
#pragma once

#include "echo_driver.h"
#include "files.h"

#include <ntsim/kernel.h>
#include <ntsim/process.h>
#include <ntsim/syscall.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string Lines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

class EchoKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ntsim::kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER}).status,
                  STATUS_SUCCESS);
        ntsim::kernel::TakeDebugOutput();
    }

    void TearDown() override
    {
        EXPECT_EQ(ntsim::process::Reset(), std::vector<std::string>{});
    }

    uint64_t Open(const char *path = "\\DosDevices\\Echo", uint32_t access = GENERIC_READ | GENERIC_WRITE)
    {
        uint64_t handle = 0;
        EXPECT_EQ(NtSimOpenFile(path, access, &handle), STATUS_SUCCESS) << path;
        return handle;
    }
};

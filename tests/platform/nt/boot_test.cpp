// Booting, loading, shutting down, what drivers leave behind, and where debug output goes.
#include "kernel_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kernel = ntsim::kernel;
using ntsim::MachineConfig;

namespace {

std::filesystem::path TempPath(const std::string &name)
{
    return std::filesystem::temp_directory_path() /
           (name + "." + std::to_string(getpid()) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

TEST(KernelBoot, DebugOutputIsKeptInMemoryUntilTaken)
{
    unsetenv("NTSIM_DBGLOG");
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    DbgPrint("one %d\n", 1);
    DbgPrint("%s", "two");
    EXPECT_EQ(kernel::DebugOutput(), "one 1\ntwo");
    EXPECT_EQ(kernel::TakeDebugOutput(), "one 1\ntwo");
    EXPECT_EQ(kernel::DebugOutput(), "");
    std::string longText(3000, 'x');
    DbgPrint("%s!", longText.c_str());
    EXPECT_EQ(kernel::TakeDebugOutput(), longText + "!");
    EXPECT_TRUE(kernel::Shutdown().Empty());
}

TEST(KernelBoot, DebugOutputIsAppendedToTheLogFileByteForByte)
{
    std::filesystem::path log = TempPath("dbglog");
    {
        std::ofstream earlier(log, std::ios::binary);
        earlier << "earlier\n";
    }
    setenv("NTSIM_DBGLOG", log.c_str(), 1);
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    DbgPrint("\tAddress = 0x%2x", 0x303);
    DbgPrint(" and %8x\n", 0);
    EXPECT_TRUE(kernel::Shutdown().Empty());
    unsetenv("NTSIM_DBGLOG");
    EXPECT_EQ(ReadWholeFile(log), "earlier\n\tAddress = 0x303 and        0\n");
    std::filesystem::remove(log);
}

TEST(KernelBoot, DebugOutputGoesToStandardErrorForADash)
{
    setenv("NTSIM_DBGLOG", "-", 1);
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    ::testing::internal::CaptureStderr();
    DbgPrint("to standard error %s", "as is");
    // The log writer has it out by the time the kernel is down.
    EXPECT_TRUE(kernel::Shutdown().Empty());
    std::string captured = ::testing::internal::GetCapturedStderr();
    unsetenv("NTSIM_DBGLOG");
    EXPECT_EQ(captured, "to standard error as is");
}

TEST(KernelBoot, BootsOnceUntilShutDown)
{
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    EXPECT_TRUE(kernel::Booted());
    EXPECT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_IMAGE_ALREADY_LOADED);
    EXPECT_TRUE(kernel::Shutdown().Empty());
    EXPECT_FALSE(kernel::Booted());
    EXPECT_TRUE(kernel::Shutdown().Empty());
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    EXPECT_TRUE(kernel::Shutdown().Empty());
}

TEST(KernelBoot, ADriverThatCannotBeLoadedFailsItsLoad)
{
    testing::internal::CaptureStderr();
    kernel::BootResult result = kernel::Boot(MachineConfig::Default(), {"/nonexistent/Missing.sys"});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/Missing.sys"), std::string::npos);
    EXPECT_EQ(result.status, STATUS_DRIVER_UNABLE_TO_LOAD);
    EXPECT_TRUE(result.leftBehind.Empty());
    EXPECT_TRUE(kernel::Shutdown().Empty());
}

const std::vector<std::string> kLeakyLeftovers = {
    "device \\Device\\Leaky of \\Driver\\Leaky",
    "alias \\DosDevices\\Leaky -> \\Device\\Leaky",
    "claim of \\Driver\\Leaky: ports 0x700, 8 bytes",
    "pool block 'Leak', 24 bytes",
};

// What the leaky driver left, the mapping (whose address varies) checked apart.
std::vector<std::string> Described(kernel::Leftovers left)
{
    EXPECT_EQ(left.mappings.size(), 1u);
    if (!left.mappings.empty()) {
        EXPECT_EQ(left.mappings[0].length, 16u);
    }
    left.mappings.clear();
    return left.Describe();
}

TEST(KernelBoot, ShutdownReportsWhatADriverLeftBehind)
{
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {LEAKY_DRIVER}).status, STATUS_SUCCESS);
    EXPECT_EQ(Described(kernel::Shutdown()), kLeakyLeftovers);
    // The kernel is empty again afterwards.
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    EXPECT_TRUE(kernel::Shutdown().Empty());
}

TEST(KernelBoot, AFailedLoadReportsWhatItLeftBehindAndItsDevicesAnswerNoMore)
{
    MachineConfig empty = MachineConfig::Default();
    empty.slots.clear();
    kernel::BootResult result = kernel::Boot(empty, {ECHO_DRIVER, LEAKY_DRIVER});
    EXPECT_EQ(result.status, STATUS_DEVICE_DOES_NOT_EXIST);
    EXPECT_EQ(Described(result.leftBehind), kLeakyLeftovers); // the echo driver's devices are not its
    uint64_t handle;
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\Leaky", GENERIC_READ, &handle), STATUS_INVALID_DEVICE_REQUEST);
    ASSERT_EQ(NtSimOpenFile("\\DosDevices\\Echo", GENERIC_READ, &handle), STATUS_SUCCESS);
    NtSimClose(handle);
    EXPECT_EQ(Described(kernel::Shutdown()), kLeakyLeftovers);
}

TEST(KernelBoot, HandlesOpenAtShutdownDieWithTheKernel)
{
    ASSERT_EQ(kernel::Boot(MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    uint64_t handle;
    ASSERT_EQ(NtSimOpenFile("\\DosDevices\\Echo", GENERIC_READ, &handle), STATUS_SUCCESS);
    kernel::TakeDebugOutput();
    EXPECT_TRUE(kernel::Shutdown().Empty());
    EXPECT_EQ(kernel::DebugOutput(), "echo major 2\n");
    uint32_t returned;
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, nullptr, 0, nullptr, 0, &returned),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(NtSimClose(handle), STATUS_INVALID_HANDLE);
}

TEST(KernelBoot, AWrongMachineFileEndsTheProgramAtTheFirstOpenWithOneLine)
{
    std::filesystem::path file = TempPath("machine.toml");
    {
        std::ofstream out(file);
        out << "translation = \"sideways\"\n";
    }
    setenv("NTSIM_MACHINE", file.c_str(), 1);
    // The line names the file, and nothing else follows it: no driver was loaded.
    EXPECT_EXIT(
        {
            uint64_t handle = 5;
            NtSimOpenFile("\\DosDevices\\Zarn0", GENERIC_READ, &handle);
            fprintf(stderr, "ran on\n");
            exit(0);
        },
        testing::ExitedWithCode(2), "^[^\n]*" + file.string() + "[^\n]*\n$");
    unsetenv("NTSIM_MACHINE");
    EXPECT_FALSE(kernel::Booted());
    EXPECT_EQ(ntsim::CurrentMachine(), nullptr);
    std::filesystem::remove(file);
}

} // namespace

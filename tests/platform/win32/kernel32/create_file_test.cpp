// CreateFileA: which names reach which kernel object, and the error of each refusal.
#include "kernel32_fixture.h"

namespace {

struct OpenCase {
    const char *name;
    std::string path;
    DWORD disposition;
    DWORD error; // ERROR_SUCCESS: the open succeeds
};

void PrintTo(const OpenCase &c, std::ostream *out)
{
    *out << c.name;
}

class CreateFileCases : public Win32Devices, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CreateFileCases, OpensDevicesOnlyAndSaysWhyNot)
{
    const OpenCase &c = GetParam();
    SetLastError(0xDEAD);
    HANDLE handle = CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                c.disposition, 0, nullptr);
    if (c.error == ERROR_SUCCESS) {
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u);
        EXPECT_TRUE(CloseHandle(handle));
    } else {
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CreateFileCases,
    ::testing::Values(
        OpenCase{"device", "\\\\.\\Zarn0", OPEN_EXISTING, ERROR_SUCCESS},
        OpenCase{"lower_case", "\\\\.\\zarn0", OPEN_EXISTING, ERROR_SUCCESS},
        OpenCase{"upper_case", "\\\\.\\ZARN0", OPEN_EXISTING, ERROR_SUCCESS},
        OpenCase{"no_such_board", "\\\\.\\Zarn1", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenCase{"device_prefix_alone", "\\\\.\\", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenCase{"kernel_path", "\\DosDevices\\Zarn0", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenCase{"kernel_device_name", "\\Device\\zarn0", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenCase{"file", "C:\\Zarn0", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenCase{"relative_name", "Zarn0", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenCase{"empty", "", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenCase{"create_new", "\\\\.\\Zarn0", CREATE_NEW, ERROR_INVALID_PARAMETER},
        OpenCase{"open_always", "\\\\.\\Zarn0", OPEN_ALWAYS, ERROR_INVALID_PARAMETER},
        OpenCase{"disposition_zero", "\\\\.\\Zarn0", 0, ERROR_INVALID_PARAMETER},
        OpenCase{"longest_name", "\\\\.\\" + std::string(MAX_PATH - 5, 'z'), OPEN_EXISTING,
                 ERROR_FILE_NOT_FOUND},
        OpenCase{"name_too_long", "\\\\.\\" + std::string(MAX_PATH - 4, 'z'), OPEN_EXISTING,
                 ERROR_FILENAME_EXCED_RANGE}),
    [](const ::testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

TEST_F(Win32Devices, NullNameIsAnInvalidParameter)
{
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Win32Devices, EachBoardNumberReachesItsOwnBoard)
{
    Reboot(BoardsInSlots({1, 4}));
    for (DWORD board : {0u, 1u}) {
        std::string path = "\\\\.\\Zarn" + std::to_string(board);
        HANDLE handle = Open(path.c_str());
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
        Zarn_BOARD_INFO info{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_GET_DEVICE_INFO, nullptr, 0, &info, sizeof info,
                                    &returned, nullptr));
        EXPECT_EQ(info.Slot, board == 0 ? 2u : 5u) << path;
    }
}

TEST_F(Win32Devices, InjectedOpenFailureReachesNoDevice)
{
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::CreateFileA, 2);
    HANDLE first = Open("\\\\.\\Zarn0");
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("\\\\.\\Zarn0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u);
    EXPECT_NE(Open("\\\\.\\Zarn0"), INVALID_HANDLE_VALUE);
}

// A program's very first call may be the one the machine file makes fail: the kernel boots, and
// arms the file's faults, before the call is counted.
TEST(Win32LazyBoot, TheMachineFilesFaultOfTheFirstCreateFileFires)
{
    std::string path = testing::TempDir() + "first_open_fails_" + std::to_string(getpid()) + ".toml";
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("[[slot]]\nnumber = 3\nadapter = 0x6028\npos = [0x51, 0x03, 0, 0]\n"
          "[faults]\nCreateFileA = 1\n", file);
    fclose(file);
    setenv("NTSIM_MACHINE", path.c_str(), 1);
    ntsim::FaultPlan::Instance().Reset();
    HANDLE refused = CreateFileA("\\\\.\\Zarn0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD error = GetLastError();
    HANDLE opened = CreateFileA("\\\\.\\Zarn0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    unsetenv("NTSIM_MACHINE");
    remove(path.c_str());
    EXPECT_EQ(refused, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_NE(opened, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(opened));
    ntsim::FaultPlan::Instance().Reset();
    EXPECT_TRUE(ntsim::kernel::Shutdown().Empty());
}

} // namespace

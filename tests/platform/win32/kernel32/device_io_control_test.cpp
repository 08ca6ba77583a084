// DeviceIoControl: the count of bytes returned, the error of each refusal, injected failures.
#include "kernel32_fixture.h"

#include <array>

namespace {

constexpr DWORD kUnknownZarnCode = 0xACD42410; // function 0x904
// The read request's function with each other transfer method: codes the driver does not know.
constexpr DWORD kInDirectCode = CTL_CODE(FILE_DEVICE_ZARN, 0x900, METHOD_IN_DIRECT, FILE_READ_ACCESS);
constexpr DWORD kOutDirectCode = CTL_CODE(FILE_DEVICE_ZARN, 0x900, METHOD_OUT_DIRECT, FILE_READ_ACCESS);
constexpr DWORD kNeitherCode = CTL_CODE(FILE_DEVICE_ZARN, 0x900, METHOD_NEITHER, FILE_READ_ACCESS);

TEST(ControlCodes, CtlCodeBuildsTheDriversCodes)
{
    EXPECT_EQ(CTL_CODE(FILE_DEVICE_ZARN, 0x900, METHOD_BUFFERED, FILE_READ_ACCESS), IOCTL_ZARN_READ_DIGITAL_PORT);
    EXPECT_EQ(CTL_CODE(FILE_DEVICE_ZARN, 0x901, METHOD_BUFFERED, FILE_WRITE_ACCESS), IOCTL_ZARN_WRITE_DIGITAL_PORT);
    EXPECT_EQ(CTL_CODE(FILE_DEVICE_ZARN, 0x902, METHOD_BUFFERED, FILE_WRITE_ACCESS), IOCTL_ZARN_SET_DIRECTION);
    EXPECT_EQ(CTL_CODE(FILE_DEVICE_ZARN, 0x903, METHOD_BUFFERED, FILE_READ_ACCESS), IOCTL_ZARN_GET_DEVICE_INFO);
    EXPECT_EQ(DEVICE_TYPE_FROM_CTL_CODE(IOCTL_ZARN_SET_DIRECTION), 0xACD4u);
}

struct ControlCase {
    const char *name;
    DWORD access;
    DWORD code;
    std::vector<uint8_t> input;
    DWORD outputLength;
    DWORD error;      // ERROR_SUCCESS: the request succeeds
    DWORD returned;   // bytes returned
    size_t busCycles; // what reached the board
};

void PrintTo(const ControlCase &c, std::ostream *out)
{
    *out << c.name;
}

class ControlCases : public Win32Devices, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCases, CountsWhatCameBackAndMapsTheStatus)
{
    const ControlCase &c = GetParam();
    HANDLE handle = Open("\\\\.\\Zarn0", c.access);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> input = c.input;
    std::vector<uint8_t> output(c.outputLength + 1, 0xAA);
    DWORD returned = 1234;
    ntsim::CurrentMachine()->StartRecording();
    BOOL ok = DeviceIoControl(handle, c.code, input.empty() ? nullptr : input.data(),
                              static_cast<DWORD>(input.size()), c.outputLength ? output.data() : nullptr,
                              c.outputLength, &returned, nullptr);
    EXPECT_EQ(ntsim::CurrentMachine()->TakeRecord().size(), c.busCycles);
    EXPECT_EQ(ok, c.error == ERROR_SUCCESS ? TRUE : FALSE);
    if (!ok) {
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(output[c.outputLength], 0xAA) << "written past the output buffer";
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

INSTANTIATE_TEST_SUITE_P(
    Requests, ControlCases,
    ::testing::Values(
        ControlCase{"device_info", kReadWrite, IOCTL_ZARN_GET_DEVICE_INFO, {}, 32, ERROR_SUCCESS, 20, 0},
        ControlCase{"read", kReadWrite, IOCTL_ZARN_READ_DIGITAL_PORT, {0, 0xFF}, 2, ERROR_SUCCESS, 2, 1},
        ControlCase{"write", kReadWrite, IOCTL_ZARN_WRITE_DIGITAL_PORT, {0, 0x12}, 0, ERROR_SUCCESS, 0, 1},
        ControlCase{"short_read", kReadWrite, IOCTL_ZARN_READ_DIGITAL_PORT, {0, 0xFF}, 1,
                    ERROR_INVALID_PARAMETER, 0, 0},
        ControlCase{"unknown_code", kReadWrite, kUnknownZarnCode, {0}, 0, ERROR_INVALID_PARAMETER, 0, 0},
        ControlCase{"in_direct_method", kReadWrite, kInDirectCode, {0, 0xFF}, 2, ERROR_INVALID_PARAMETER, 0, 0},
        ControlCase{"out_direct_method", kReadWrite, kOutDirectCode, {0, 0xFF}, 2, ERROR_INVALID_PARAMETER, 0,
                    0},
        ControlCase{"neither_method", kReadWrite, kNeitherCode, {0, 0xFF}, 2, ERROR_INVALID_PARAMETER, 0, 0},
        ControlCase{"read_only_handle_reads", GENERIC_READ, IOCTL_ZARN_READ_DIGITAL_PORT, {1, 0xFF}, 2,
                    ERROR_SUCCESS, 2, 1},
        ControlCase{"read_only_handle_writes", GENERIC_READ, IOCTL_ZARN_WRITE_DIGITAL_PORT, {0, 0x12}, 0,
                    ERROR_ACCESS_DENIED, 0, 0},
        ControlCase{"read_only_handle_sets_direction", GENERIC_READ, IOCTL_ZARN_SET_DIRECTION, {0x80}, 0,
                    ERROR_ACCESS_DENIED, 0, 0},
        ControlCase{"write_only_handle_reads", GENERIC_WRITE, IOCTL_ZARN_READ_DIGITAL_PORT, {1, 0xFF}, 2,
                    ERROR_ACCESS_DENIED, 0, 0}),
    [](const ::testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.name); });

TEST_F(Win32Devices, RequestOnAHandleThatIsNotOpenIsRefused)
{
    HANDLE handle = Open("\\\\.\\Zarn0");
    ASSERT_TRUE(Close(handle));
    std::array<uint8_t, 2> buffer{0, 0xFF};
    for (HANDLE bad : {handle, HANDLE(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(6)}) {
        DWORD returned = 7;
        EXPECT_FALSE(DeviceIoControl(bad, IOCTL_ZARN_READ_DIGITAL_PORT, buffer.data(), 2, buffer.data(), 2,
                                     &returned, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << Value(bad);
        EXPECT_EQ(returned, 0u);
    }
}

TEST_F(Win32Devices, RequestWithoutACountIsRefused)
{
    HANDLE handle = Open("\\\\.\\Zarn0");
    std::array<uint8_t, 2> buffer{0, 0xFF};
    ntsim::CurrentMachine()->StartRecording();
    EXPECT_FALSE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, buffer.data(), 2, buffer.data(), 2,
                                 nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(ntsim::CurrentMachine()->TakeRecord().empty());
}

TEST_F(Win32Devices, InjectedFailureReturnsNothingAndReachesNoBoard)
{
    HANDLE handle = Open("\\\\.\\Zarn0");
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, 2);
    std::array<uint8_t, 2> write{0, 0x42};
    std::array<uint8_t, 2> read{0, 0xFF};
    DWORD returned = 0;
    ntsim::CurrentMachine()->StartRecording();
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, read.data(), 2, read.data(), 2,
                                &returned, nullptr));
    EXPECT_EQ(ntsim::CurrentMachine()->TakeRecord().size(), 1u);

    returned = 99;
    read = {0, 0xFF};
    EXPECT_FALSE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, read.data(), 2, read.data(), 2,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(read, (std::array<uint8_t, 2>{0, 0xFF}));
    EXPECT_TRUE(ntsim::CurrentMachine()->TakeRecord().empty());

    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_WRITE_DIGITAL_PORT, write.data(), 2, nullptr, 0, &returned,
                                nullptr));
    EXPECT_EQ(ntsim::CurrentMachine()->TakeRecord().size(), 1u);
    EXPECT_EQ(ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl), 3u);
}

} // namespace

// The I/O manager through the system-call surface: names, buffered transfers, access, handles.
#include "kernel_fixture.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using ntsim::kernel::TakeDebugOutput;

namespace {

struct OpenCase {
    const char *path;
    NTSTATUS status;
};

TEST_F(EchoKernel, OpensOnlyNamesThatExistWhateverTheirCase)
{
    const OpenCase cases[] = {
        {"\\DosDevices\\Echo", STATUS_SUCCESS},
        {"\\dosdevices\\ECHO", STATUS_SUCCESS},
        {"\\??\\echo", STATUS_SUCCESS},
        {"\\Device\\eCHO", STATUS_SUCCESS},
        {"\\DosDevices\\Echo0", STATUS_OBJECT_NAME_NOT_FOUND},
        {"\\DosDevices", STATUS_OBJECT_NAME_NOT_FOUND},
        {"DosDevices\\Echo", STATUS_OBJECT_NAME_INVALID},
        {"", STATUS_OBJECT_NAME_INVALID},
    };
    for (const OpenCase &c : cases) {
        uint64_t handle = 99;
        EXPECT_EQ(NtSimOpenFile(c.path, GENERIC_READ, &handle), c.status) << c.path;
        if (c.status == STATUS_SUCCESS)
            EXPECT_EQ(NtSimClose(handle), STATUS_SUCCESS);
        else
            EXPECT_EQ(handle, 0u) << c.path;
    }
    uint64_t handle;
    EXPECT_EQ(NtSimOpenFile(nullptr, GENERIC_READ, &handle), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\Echo", GENERIC_READ, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
}

TEST_F(EchoKernel, CreateAndCloseRequestsReachTheDriver)
{
    uint64_t handle = Open();
    EXPECT_EQ(TakeDebugOutput(), "echo major 0\n");
    EXPECT_EQ(NtSimClose(handle), STATUS_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), "echo major 2\n");
}

struct TransferCase {
    uint32_t inputLength;
    uint32_t outputLength;
    uint32_t information; // what the driver reports
    uint32_t returned;    // what reaches the caller
};

// The input carries the count the echo driver reports, then a pattern; the output starts as 0xAA.
// Before each row a request of the row's whole size fills the system buffer with 0xEE, so that
// only the zero-fill keeps those bytes from the caller.
TEST_F(EchoKernel, BufferedTransferCopiesInputZeroFillsAndReturnsAtMostTheOutputLength)
{
    const TransferCase cases[] = {
        {8, 16, 16, 16},       // beyond the input: zeros, never stale bytes
        {16, 4, 16, 4},        // never more than the output length
        {8, 8, 6, 6},          // exactly what the driver says
        {8, 8, 0, 0},          // nothing reported, nothing copied
        {4, 0, 4, 0},          // no output buffer
        {300, 600, 600, 600},  // beyond a small buffer
        {4, 5000, 5000, 5000}, // a large one
    };
    uint64_t handle = Open();
    for (const TransferCase &c : cases) {
        std::vector<uint8_t> stale(std::max(c.inputLength, c.outputLength), 0xEE);
        memset(stale.data(), 0, std::min<size_t>(stale.size(), sizeof(uint32_t))); // reports nothing
        ASSERT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, stale.data(),
                                           static_cast<uint32_t>(stale.size()), nullptr, 0, nullptr),
                  STATUS_SUCCESS);
        std::vector<uint8_t> input(c.inputLength);
        for (uint32_t i = 0; i < c.inputLength; ++i)
            input[i] = static_cast<uint8_t>(i + 1);
        memcpy(input.data(), &c.information, sizeof c.information);
        std::vector<uint8_t> output(c.outputLength + 8, 0xAA);
        uint32_t returned = 12345;
        ASSERT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, input.data(), c.inputLength,
                                           output.data(), c.outputLength, &returned),
                  STATUS_SUCCESS);
        EXPECT_EQ(returned, c.returned) << c.inputLength << "/" << c.outputLength;
        for (uint32_t i = 0; i < output.size(); ++i) {
            uint8_t expected = i >= c.returned ? 0xAA : i < c.inputLength ? input[i] : 0;
            ASSERT_EQ(output[i], expected) << "byte " << i << " of " << c.inputLength << "/"
                                           << c.outputLength;
        }
    }
    NtSimClose(handle);
}

struct MethodCase {
    const char *name;
    ULONG code;
    const char *driverSees;
};

// Each method's buffers as the driver finds them; the driver copies the input it finds to the
// output it finds, and the caller gets that copy and its count.
TEST_F(EchoKernel, EveryTransferMethodReachesTheDriverWithItsBuffers)
{
    const MethodCase cases[] = {
        {"in direct", IOCTL_ECHO_DIRECT, "echo code 80012015 buffer yes\necho mdl 6 bytes at offset "},
        {"out direct", IOCTL_ECHO_OUT_DIRECT, "echo code 80012022 buffer yes\necho mdl 6 bytes at offset "},
        {"neither", IOCTL_ECHO_NEITHER, "echo code 80012027 buffer none\necho neither in yes out yes\n"},
    };
    uint64_t handle = Open();
    for (const MethodCase &c : cases) {
        SCOPED_TRACE(c.name);
        TakeDebugOutput();
        const uint8_t input[4] = {1, 2, 3, 4};
        uint8_t output[8];
        memset(output, 0xAA, sizeof output);
        uint32_t returned = 0;
        ASSERT_EQ(NtSimDeviceIoControlFile(handle, c.code, input, 4, output + 1, 6, &returned), STATUS_SUCCESS);
        EXPECT_EQ(returned, 4u);
        const uint8_t expected[8] = {0xAA, 1, 2, 3, 4, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(memcmp(output, expected, sizeof output), 0);
        std::string seen = TakeDebugOutput();
        EXPECT_TRUE(seen.starts_with(c.driverSees)) << seen;
        EXPECT_EQ(seen.find("another buffer"), std::string::npos) << seen;
    }
    // Without an output, a direct method's driver is given no description of one.
    TakeDebugOutput();
    uint32_t returned = 7;
    const uint8_t input[4] = {};
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_OUT_DIRECT, input, 4, nullptr, 0, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(TakeDebugOutput(), "echo code 80012022 buffer yes\necho mdl none\n");
    NtSimClose(handle);
}

// A caller's buffer that runs into memory that is not there, for every method whose buffers the
// kernel takes: the call fails, the driver never sees it and nothing reaches the caller's output.
TEST_F(EchoKernel, ABufferThatIsNotTheCallersMemoryFailsEveryCopyingMethodBeforeTheDriver)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto *pages = static_cast<uint8_t *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    munmap(pages + page, page);
    uint8_t *lastFour = pages + page - 4;
    memset(lastFour, 0, 4);
    uint64_t handle = Open();
    for (ULONG code : {IOCTL_ECHO_BUFFER, IOCTL_ECHO_DIRECT, IOCTL_ECHO_OUT_DIRECT}) {
        SCOPED_TRACE(code);
        uint8_t input[4] = {}, output[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        struct {
            const void *input;
            uint32_t inputLength;
            void *output;
            uint32_t outputLength;
        } const cases[] = {
            {lastFour, 5, output, 4},
            {input, 4, lastFour, 5},
            {reinterpret_cast<void *>(0x10), 4, output, 4},
        };
        for (const auto &c : cases) {
            TakeDebugOutput();
            uint32_t returned = 7;
            EXPECT_EQ(NtSimDeviceIoControlFile(handle, code, c.input, c.inputLength, c.output, c.outputLength,
                                               &returned),
                      STATUS_ACCESS_VIOLATION);
            EXPECT_EQ(returned, 0u);
            EXPECT_EQ(TakeDebugOutput(), "");
            EXPECT_EQ(output[0], 0xAA);
        }
        // Within its memory the same buffer is taken, however it lies.
        uint32_t returned = 0;
        EXPECT_EQ(NtSimDeviceIoControlFile(handle, code, lastFour, 4, lastFour, 4, &returned), STATUS_SUCCESS);
    }
    munmap(pages, page);
    NtSimClose(handle);
}

TEST_F(EchoKernel, AWarningCopiesBackWhatTheDriverReturned)
{
    uint64_t handle = Open();
    uint8_t output[5];
    memset(output, 0xAA, sizeof output);
    uint32_t returned = 0;
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_OVERFLOW, nullptr, 0, output, 4, &returned),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(returned, 4u);
    const uint8_t expected[5] = {0xB0, 0xB1, 0xB2, 0xB3, 0xAA};
    EXPECT_EQ(memcmp(output, expected, sizeof output), 0);
    NtSimClose(handle);
}

TEST_F(EchoKernel, ARequestWithoutBuffersGivesTheDriverNoBuffer)
{
    uint64_t handle = Open();
    TakeDebugOutput();
    uint32_t returned = 7;
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, nullptr, 0, nullptr, 0, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(TakeDebugOutput(), "echo code 80012000 buffer none\n");
    NtSimClose(handle);
}

TEST_F(EchoKernel, AFailedRequestReturnsNothingAndLeavesTheOutputAlone)
{
    uint64_t handle = Open();
    uint8_t input[2] = {1, 2};
    uint8_t output[8];
    memset(output, 0xAA, sizeof output);
    uint32_t returned = 7;
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_FAIL, input, sizeof input, output,
                                       sizeof output, &returned),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(returned, 0u);
    for (uint8_t byte : output)
        EXPECT_EQ(byte, 0xAA);
    NtSimClose(handle);
}

struct AccessCase {
    uint32_t access;
    uint32_t code;
    bool allowed;
};

TEST_F(EchoKernel, ACodeNeedingAccessTheHandleLacksIsRefusedBeforeTheDriver)
{
    const AccessCase cases[] = {
        {GENERIC_READ, IOCTL_ECHO_NEEDS_READ, true},
        {GENERIC_READ, IOCTL_ECHO_NEEDS_WRITE, false},
        {GENERIC_WRITE, IOCTL_ECHO_NEEDS_READ, false},
        {GENERIC_WRITE, IOCTL_ECHO_NEEDS_WRITE, true},
        {FILE_READ_DATA | FILE_WRITE_DATA, IOCTL_ECHO_NEEDS_WRITE, true},
        {GENERIC_ALL, IOCTL_ECHO_NEEDS_READ, true},
        {0, IOCTL_ECHO_NEEDS_READ, false},
        {0, IOCTL_ECHO_BUFFER, true},
    };
    for (const AccessCase &c : cases) {
        uint64_t handle = Open("\\DosDevices\\Echo", c.access);
        TakeDebugOutput();
        uint8_t buffer[4] = {};
        uint32_t returned;
        NTSTATUS status = NtSimDeviceIoControlFile(handle, c.code, buffer, sizeof buffer, buffer,
                                                   sizeof buffer, &returned);
        EXPECT_EQ(status, c.allowed ? STATUS_SUCCESS : STATUS_ACCESS_DENIED)
            << std::hex << c.access << " " << c.code;
        EXPECT_EQ(TakeDebugOutput().find("echo code") != std::string::npos, c.allowed)
            << std::hex << c.access << " " << c.code;
        NtSimClose(handle);
    }
}

TEST_F(EchoKernel, MalformedRequestsAreRefusedBeforeTheDriver)
{
    uint64_t handle = Open();
    TakeDebugOutput();
    uint8_t buffer[4] = {};
    uint32_t returned;
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, nullptr, 4, buffer, 4, &returned),
              STATUS_INVALID_USER_BUFFER);
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, buffer, 4, nullptr, 4, &returned),
              STATUS_INVALID_USER_BUFFER);
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_DIRECT, buffer, 4, nullptr, 4, &returned),
              STATUS_INVALID_USER_BUFFER);
    EXPECT_EQ(TakeDebugOutput(), "");
    NtSimClose(handle);
}

TEST_F(EchoKernel, HandlesAreTheKernelsAndDieWithTheirClose)
{
    uint64_t handle = Open();
    uint32_t returned;
    EXPECT_EQ(NtSimClose(handle), STATUS_SUCCESS);
    EXPECT_EQ(NtSimClose(handle), STATUS_INVALID_HANDLE);
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, nullptr, 0, nullptr, 0, &returned),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(NtSimDeviceIoControlFile(0x7777, IOCTL_ECHO_BUFFER, nullptr, 0, nullptr, 0, &returned),
              STATUS_INVALID_HANDLE);
    uint64_t first = Open(), second = Open();
    EXPECT_NE(first, second);
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 2u);
    NtSimClose(first);
    NtSimClose(second);
}

TEST_F(EchoKernel, AFileOfADeletedDeviceReachesItsDriverNoMore)
{
    uint64_t handle = Open("\\Device\\EchoExclusive");
    uint32_t returned;
    // The driver deletes the device in the middle of this request: the request still completes.
    ASSERT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_DELETE_DEVICE, nullptr, 0, nullptr, 0, &returned),
              STATUS_SUCCESS);
    TakeDebugOutput();
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, nullptr, 0, nullptr, 0, &returned),
              STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(NtSimClose(handle), STATUS_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), "");
    EXPECT_EQ(NtSimOpenFile("\\Device\\EchoExclusive", GENERIC_READ, &handle), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\EchoExclusive", GENERIC_READ, &handle), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(EchoKernel, AnExclusiveDeviceOpensOnceAtATime)
{
    uint64_t first = Open("\\DosDevices\\EchoExclusive");
    uint64_t second = 0;
    EXPECT_EQ(NtSimOpenFile("\\DosDevices\\EchoExclusive", GENERIC_READ, &second), STATUS_ACCESS_DENIED);
    NtSimClose(first);
    NtSimClose(Open("\\DosDevices\\EchoExclusive"));
}

TEST_F(EchoKernel, RequestsRunInTheDriverAtTheSameTime)
{
    constexpr int kThreads = 4;
    uint64_t handle = Open();
    std::vector<std::thread> threads;
    std::vector<uint8_t> met(kThreads, 0);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            uint8_t buffer[1] = {kThreads};
            uint32_t returned = 0;
            NtSimDeviceIoControlFile(handle, IOCTL_ECHO_GATHER, buffer, 1, buffer, 1, &returned);
            met[i] = returned == 1 ? buffer[0] : 0;
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(met[i], 1) << "request " << i << " did not meet the others inside the driver";
    NtSimClose(handle);
}

} // namespace

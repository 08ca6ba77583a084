// DeviceIoControl as the platform hands it a caller's buffers: buffers that are not the caller's
// memory fail the call and nothing crashes; every transfer method reaches the driver; a handle
// opened for the most it may have can do everything; a request given an overlapped structure on
// an ordinary handle completes at once; a warning returns its bytes and its error.
#include "kernel32_fixture.h"

#include <echo_ioctl.h>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Two pages: the first readable and writable, the second not there at all.
class PageBeforeAHole {
public:
    PageBeforeAHole()
    {
        size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(pages, MAP_FAILED);
        base_ = static_cast<uint8_t *>(pages);
        munmap(base_ + size_, size_);
    }
    ~PageBeforeAHole() { munmap(base_, size_); }
    // The last `n` bytes before the hole.
    uint8_t *Last(size_t n) { return base_ + size_ - n; }
    void ReadOnly() { mprotect(base_, size_, PROT_READ); }

private:
    uint8_t *base_ = nullptr;
    size_t size_ = 0;
};

TEST_F(Win32Devices, ABufferThatIsNotTheCallersMemoryFailsTheCallAndReachesNoBoard)
{
    HANDLE handle = Open("\\\\.\\Zarn0");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    PageBeforeAHole page;
    uint8_t *twenty = page.Last(20);
    memset(twenty, 0, 20);
    uint8_t output[2] = {0xAA, 0xAA};
    struct Case {
        const char *name;
        const void *input;
        DWORD inputLength;
        void *output;
        DWORD outputLength;
    } cases[] = {
        {"input longer than its memory", twenty, 0x10000, output, 2},
        {"input one byte too long", twenty, 21, output, 2},
        {"input nowhere", reinterpret_cast<void *>(0x10), 2, output, 2},
        {"output longer than its memory", output, 2, twenty, 0x10000},
        {"output nowhere", output, 2, reinterpret_cast<void *>(0x10), 2},
    };
    ntsim::CurrentMachine()->StartRecording();
    for (const Case &c : cases) {
        DWORD returned = 5;
        EXPECT_FALSE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, const_cast<void *>(c.input),
                                     c.inputLength, c.output, c.outputLength, &returned, nullptr))
            << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS)) << c.name;
        EXPECT_EQ(returned, 0u) << c.name;
    }
    EXPECT_TRUE(ntsim::CurrentMachine()->TakeRecord().empty());
    EXPECT_EQ(output[0], 0xAA);

    // The same buffer within its memory works; a read-only one takes no output.
    uint8_t *request = page.Last(2);
    request[0] = 0;
    request[1] = 0xFF;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, request, 2, request, 2, &returned,
                                nullptr));
    EXPECT_EQ(returned, 2u);
    page.ReadOnly();
    EXPECT_FALSE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, request, 2, request, 2, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_WRITE_DIGITAL_PORT, request, 2, nullptr, 0, &returned,
                                nullptr))
        << "a read-only input is enough for a write";
}

TEST_F(Win32Devices, CodesOfEveryMethodReachTheDriverWhichRefusesThoseItDoesNotKnow)
{
    HANDLE handle = Open("\\\\.\\Zarn0");
    for (DWORD code : {0xACD46401u, 0xACD46402u, 0xACD46403u}) {
        ntsim::kernel::TakeDebugOutput();
        uint8_t buffer[2] = {0, 0xFF};
        DWORD returned = 3;
        EXPECT_FALSE(DeviceIoControl(handle, code, buffer, 2, buffer, 2, &returned, nullptr)) << code;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << code;
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(ntsim::kernel::TakeDebugOutput(),
                  "Entering ZarnDispatch()\nExiting ZarnDispatch() with Status = c000000d\n")
            << code;
    }
}

TEST_F(Win32Devices, TheMostAllowedGrantsEveryRightOfTheDevice)
{
    HANDLE handle = Open("\\\\.\\Zarn0", MAXIMUM_ALLOWED);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    uint8_t write[2] = {0, 0x42}, read[2] = {0, 0xFF};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_WRITE_DIGITAL_PORT, write, 2, nullptr, 0, &returned, nullptr));
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, read, 2, read, 2, &returned, nullptr));
    EXPECT_EQ(returned, 2u);
}

TEST_F(Win32Devices, AnOverlappedRequestOnAnOrdinaryHandleCompletesBeforeTheCallReturns)
{
    HANDLE handle = Open("\\\\.\\Zarn0");
    uint8_t read[2] = {0, 0xFF};
    OVERLAPPED overlapped{};
    overlapped.Internal = 0xDEAD;
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, read, 2, read, 2, nullptr, &overlapped));
    EXPECT_EQ(overlapped.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
    EXPECT_EQ(overlapped.InternalHigh, 2u);
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_ZARN_READ_DIGITAL_PORT, read, 2, read, 2, &returned, &overlapped));
    EXPECT_EQ(returned, 2u);
}

TEST(Win32Warnings, AWarningReturnsItsBytesAndFailsWithItsError)
{
    ASSERT_EQ(ntsim::kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    HANDLE handle = CreateFileA("\\\\.\\Echo", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    uint8_t output[3] = {0xAA, 0xAA, 0xAA};
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(handle, IOCTL_ECHO_OVERFLOW, nullptr, 0, output, 2, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(output[0], 0xB0);
    EXPECT_EQ(output[1], 0xB1);
    EXPECT_EQ(output[2], 0xAA);
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_TRUE(ntsim::kernel::Shutdown().Empty());
}

} // namespace

// The kernel as the host of many clients: files belong to the client that opened them, a client
// that goes away has its files closed, and a shutdown stops the kernel in the platform's order.
#include "kernel_fixture.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kernel = ntsim::kernel;
using kernel::ClientId;
using kernel::TakeDebugOutput;

namespace {

constexpr ClientId kFirstClient = 7;
constexpr ClientId kSecondClient = 8;

uint64_t OpenFor(ClientId client)
{
    uint64_t handle = 0;
    EXPECT_EQ(kernel::OpenFile(client, "\\DosDevices\\Echo", GENERIC_READ, &handle), STATUS_SUCCESS);
    return handle;
}

NTSTATUS Hold(ClientId client, uint64_t handle, uint8_t tensOfMilliseconds)
{
    ULONG returned = 0;
    return kernel::DeviceIoControlFile(client, handle, IOCTL_ECHO_HOLD, &tensOfMilliseconds, 1,
                                       nullptr, 0, &returned);
}

// Waits until the driver has said `text`: the request that prints it is inside the driver.
void AwaitDebugText(const std::string &text)
{
    while (kernel::DebugOutput().find(text) == std::string::npos)
        std::this_thread::yield();
}

TEST_F(EchoKernel, AHandleServesOnlyTheClientThatOpenedIt)
{
    uint64_t handle = OpenFor(kFirstClient);
    ULONG returned;
    EXPECT_EQ(kernel::DeviceIoControlFile(kSecondClient, handle, IOCTL_ECHO_BUFFER, nullptr, 0,
                                          nullptr, 0, &returned),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(NtSimDeviceIoControlFile(handle, IOCTL_ECHO_BUFFER, nullptr, 0, nullptr, 0, &returned),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(kernel::CloseFile(kSecondClient, handle), STATUS_INVALID_HANDLE);
    EXPECT_EQ(kernel::OpenHandles(kFirstClient), 1u);
    EXPECT_EQ(kernel::DeviceIoControlFile(kFirstClient, handle, IOCTL_ECHO_BUFFER, nullptr, 0,
                                          nullptr, 0, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(kernel::CloseFile(kFirstClient, handle), STATUS_SUCCESS);
    EXPECT_EQ(kernel::OpenHandles(kFirstClient), 0u);
}

TEST_F(EchoKernel, AClientThatGoesAwayHasEachOfItsFilesClosedAndNoOtherClients)
{
    for (int i = 0; i < 3; ++i)
        OpenFor(kFirstClient);
    uint64_t kept = OpenFor(kSecondClient);
    TakeDebugOutput();
    EXPECT_EQ(kernel::CloseClientFiles(kFirstClient), 3u);
    EXPECT_EQ(TakeDebugOutput(), "echo major 2\necho major 2\necho major 2\n");
    EXPECT_EQ(kernel::OpenHandles(kFirstClient), 0u);
    EXPECT_EQ(kernel::OpenHandles(kSecondClient), 1u);
    EXPECT_EQ(kernel::OpenHandles(), 1u);
    EXPECT_EQ(kernel::CloseClientFiles(kFirstClient), 0u);
    EXPECT_EQ(kernel::CloseFile(kSecondClient, kept), STATUS_SUCCESS);
}

TEST_F(EchoKernel, AFileClosedDuringARequestReachesItsDriverAfterTheRequest)
{
    uint64_t handle = OpenFor(kFirstClient);
    TakeDebugOutput();
    std::thread request([&] { EXPECT_EQ(Hold(kFirstClient, handle, 10), STATUS_SUCCESS); });
    AwaitDebugText("echo code");
    EXPECT_EQ(kernel::CloseFile(kFirstClient, handle), STATUS_SUCCESS);
    EXPECT_EQ(kernel::OpenHandles(kFirstClient), 0u);
    request.join();
    EXPECT_EQ(TakeDebugOutput(), "echo code 8001201c buffer yes\necho held\necho major 2\n");
}

TEST(KernelLifetime, ShutdownRefusesNewCallsFinishesThoseInProgressThenClosesAndUnloads)
{
    ASSERT_EQ(kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    uint64_t held = OpenFor(kFirstClient);
    uint64_t other = OpenFor(kSecondClient);
    TakeDebugOutput();
    std::thread request([&] { EXPECT_EQ(Hold(kFirstClient, held, 0), STATUS_SUCCESS); });
    AwaitDebugText("echo code");
    kernel::Leftovers left;
    std::thread stop([&] { left = kernel::Shutdown(); });

    // Until the shutdown has begun, opens still succeed; those files are closed with the rest.
    uint64_t refused = 0;
    NTSTATUS status;
    size_t openFiles = 2;
    // Paced, so that a shutdown that starts late on a busy machine meets a few hundred files
    // and not more closes than the debug buffer keeps texts.
    while ((status = kernel::OpenFile(kSecondClient, "\\DosDevices\\Echo", GENERIC_READ, &refused)) ==
           STATUS_SUCCESS) {
        ++openFiles;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status, STATUS_SYSTEM_SHUTDOWN);
    EXPECT_EQ(refused, 0u);
    ULONG returned;
    EXPECT_EQ(kernel::DeviceIoControlFile(kSecondClient, other, IOCTL_ECHO_BUFFER, nullptr, 0,
                                          nullptr, 0, &returned),
              STATUS_SYSTEM_SHUTDOWN);
    // Only now may the request in progress end: the shutdown waits for it.
    void *driver = dlopen(ECHO_DRIVER, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(driver, nullptr);
    reinterpret_cast<void (*)()>(dlsym(driver, "EchoRelease"))();
    dlclose(driver);
    request.join();
    stop.join();
    EXPECT_TRUE(left.Empty()) << Lines(left.Describe());

    std::string output = TakeDebugOutput();
    size_t held_at = output.find("echo held\n");
    ASSERT_NE(held_at, std::string::npos) << output;
    std::string closes;
    for (size_t i = 0; i < openFiles; ++i)
        closes += "echo major 2\n";
    EXPECT_EQ(output.substr(held_at), "echo held\n" + closes)
        << "every file closed after the request in progress, before the unload";
    EXPECT_EQ(kernel::OpenHandles(), 0u);
    EXPECT_EQ(kernel::DeviceIoControlFile(kSecondClient, other, IOCTL_ECHO_BUFFER, nullptr, 0,
                                          nullptr, 0, &returned),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(kernel::OpenFile(kSecondClient, "\\DosDevices\\Echo", GENERIC_READ, &refused),
              STATUS_SYSTEM_SHUTDOWN);
}

// A print finds a literal's format by its address alone; once the driver that held the literal
// is unloaded, whatever lies at that address later is read again.
TEST(KernelLifetime, ALiteralOfAnUnloadedDriverIsNotTakenForTheTextLaterAtItsAddress)
{
    ASSERT_EQ(kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    void *driver = dlopen(ECHO_DRIVER, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(driver, nullptr);
    auto *format = reinterpret_cast<const char *(*)()>(dlsym(driver, "EchoMajorFormat"))();
    dlclose(driver);
    ASSERT_NE(OpenFor(kFirstClient), 0u);
    ASSERT_TRUE(kernel::Shutdown().Empty());
    EXPECT_NE(TakeDebugOutput().find("echo major 0\n"), std::string::npos);
    if (dlopen(ECHO_DRIVER, RTLD_NOW | RTLD_NOLOAD) != nullptr)
        GTEST_SKIP() << "the driver's image stays mapped";

    // Writable memory where the literal was, holding another text.
    const char replacement[] = "other %u\n";
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(format);
    const uintptr_t first = start & ~(pageSize - 1);
    const uintptr_t size = ((start + sizeof replacement - first) + pageSize - 1) & ~(pageSize - 1);
    void *page = reinterpret_cast<void *>(first);
    void *mapped = mmap(page, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped != page) {
        if (mapped != MAP_FAILED)
            munmap(mapped, size);
        GTEST_SKIP() << "the driver's page was taken again by something else";
    }
    char *text = reinterpret_cast<char *>(start);
    memcpy(text, replacement, sizeof replacement);
    DbgPrint(text, 5u);
    EXPECT_EQ(TakeDebugOutput(), "other 5\n");
    munmap(page, size);
}

} // namespace

// Eight threads, each writing its own board back to back, with the debug output going to a
// file: the file has every text, each thread's in its order, and the process's memory after
// the run stays within a bound. Not timed: the size is what matters. ZARN_SOAK_REQUESTS makes
// it smaller (the sanitizer builds, where each request costs many times more).
#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/syscall.h>

#include <zarnioctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kThreads = 8;
constexpr uint32_t kReadWrite = 0xC0000000u; // GENERIC_READ | GENERIC_WRITE
// What the run may add to the resident size: the debug output keeps at most its ring (2 MiB),
// the last 2 MiB of text with room for a ring's worth read into it, and that ring's worth
// being written (about 6 MiB in all, measured); the rest is slack.
constexpr long kRssGrowthBoundKiB = 16 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // their shadow memory and quarantine are no growth of ours
#else
constexpr bool kSanitized = false;
#endif

int RequestsPerThread()
{
    const char *requests = getenv("ZARN_SOAK_REQUESTS");
    return requests != nullptr ? atoi(requests) : 100000;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

uint16_t Base(int board)
{
    return static_cast<uint16_t>(0x300 + 0x100 * board);
}

TEST(DebugLogSoak, EveryTextOfEightThreadsReachesTheFileInEachThreadsOrder)
{
    const int requests = RequestsPerThread();
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("zarn-soak-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log);
    setenv("NTSIM_DBGLOG", log.c_str(), 1);
    ntsim::MachineConfig config;
    for (int board = 0; board < kThreads; ++board)
        config.slots.push_back(ntsim::DioBoardSlot(static_cast<unsigned>(board), {.base = Base(board)}));
    ASSERT_EQ(ntsim::kernel::Boot(config).status, STATUS_SUCCESS);
    uint64_t handles[kThreads] = {};
    for (int board = 0; board < kThreads; ++board)
        ASSERT_EQ(NtSimOpenFile(("\\DosDevices\\Zarn" + std::to_string(board)).c_str(), kReadWrite, &handles[board]),
                  STATUS_SUCCESS);
    const long residentBefore = ResidentKiB();

    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads);
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&, thread] {
            for (int request = 0; request < requests; ++request) {
                const uint8_t write[2] = {0, static_cast<uint8_t>(request)};
                uint32_t returned = 0;
                if (NtSimDeviceIoControlFile(handles[thread], IOCTL_ZARN_WRITE_DIGITAL_PORT, write, sizeof write,
                                             nullptr, 0, &returned) != STATUS_SUCCESS)
                    ++failures[thread];
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    const long residentAfter = ResidentKiB();
    for (int board = 0; board < kThreads; ++board)
        EXPECT_EQ(NtSimClose(handles[board]), STATUS_SUCCESS);
    EXPECT_TRUE(ntsim::kernel::Shutdown().Empty());
    unsetenv("NTSIM_DBGLOG");
    for (int thread = 0; thread < kThreads; ++thread)
        EXPECT_EQ(failures[thread], 0) << "thread " << thread;

    // Each write's value line names its board, and the values count up, so a lost or
    // reordered text of a thread shows where it happened.
    std::ifstream in(log);
    int next[kThreads] = {};
    long entered = 0;
    long exited = 0;
    for (std::string line; std::getline(in, line);) {
        unsigned address = 0;
        unsigned value = 0;
        // The control words that each board's load writes are no write of a thread.
        if (sscanf(line.c_str(), "\t\tAddress = 0x%x, value = 0x%x", &address, &value) == 2 && (address & 0xFF) == 0) {
            const int board = static_cast<int>(address - 0x300) / 0x100;
            ASSERT_TRUE(board >= 0 && board < kThreads && address == Base(board)) << line;
            ASSERT_EQ(value, static_cast<unsigned>(next[board] & 0xFF)) << "board " << board << " text " << next[board];
            ++next[board];
        } else {
            entered += line == "\tEntering ZarnWriteDigitalPort()...";
            exited += line == "\tExiting ZarnWriteDigitalPort()...";
            ASSERT_EQ(line.find("dropped"), std::string::npos) << line;
        }
    }
    for (int board = 0; board < kThreads; ++board)
        EXPECT_EQ(next[board], requests) << "board " << board;
    EXPECT_EQ(entered, long{kThreads} * requests);
    EXPECT_EQ(exited, long{kThreads} * requests);
    std::filesystem::remove(log);

    printf("resident size: %ld KiB before the run, %ld KiB after (bound: %ld KiB more)\n", residentBefore,
           residentAfter, kRssGrowthBoundKiB);
    if (!kSanitized) {
        EXPECT_LE(residentAfter - residentBefore, kRssGrowthBoundKiB);
    }
}

} // namespace

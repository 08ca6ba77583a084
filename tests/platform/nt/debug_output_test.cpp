// Debug output kept as formats and arguments and made into text later: the texts are those
// printf makes at once, in the order printed, whatever became of the caller's memory; lost
// texts are counted where they were lost; the log file gets the same bytes.
#include "kernel_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using ntsim::kernel::TakeDebugOutput;

namespace {

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// How many texts a notice of the kernel says were dropped, summed over the text.
uint64_t Dropped(const std::string &text)
{
    uint64_t dropped = 0;
    for (const std::string &line : SplitLines(text)) {
        unsigned long long count = 0;
        if (sscanf(line.c_str(), "ntsim: %llu debug texts dropped", &count) == 1)
            dropped += count;
    }
    return dropped;
}

using DebugOutput = EchoKernel;

TEST_F(DebugOutput, IntegerConversionsAreThoseOfPrintf)
{
    // The driver's own conversions first, then the flags, widths, precisions and lengths that a
    // print may use, each against the values at the edges of its type.
    const char *narrow[] = {"%8x", "%8X", "%2x", "%x", "%d", "\t\tAddress = 0x%2x, value = 0x%2x \n",
                            "%-8x|", "%08x", "%#x", "%#X", "%#o", "%o", "%+d", "% d", "%+ d", "%.0d|",
                            "%5.3d", "%-+6d|", "%#08x", "%#.0o", "%.0x|", "%-05d|", "%i", "%u", "%hhx",
                            "%hhd", "%hu", "%hd", "%010.4x", "%%d %d %%"};
    const unsigned narrowValues[] = {0, 1, 7, 8, 0x7F, 0x80, 0xFF, 0x303, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                                     0xC000000D, 0xFFFFFFFF};
    for (const char *format : narrow) {
        for (unsigned value : narrowValues) {
            DbgPrint(format, value, value);
            EXPECT_EQ(TakeDebugOutput(), Printf(format, value, value)) << format << " of " << value;
        }
    }
    const char *wide[] = {"%lx", "%lX", "%ld", "%lu", "%llx", "%lld", "%llu", "%zu", "%zx", "%td", "%jd",
                          "%#lo", "%+20ld|", "%-20lu|", "%020llx"};
    const unsigned long long wideValues[] = {0, 1, 0xFFFFFFFF, 0x100000000, 0x7FFFFFFFFFFFFFFF,
                                             0x8000000000000000, 0xFFFFFFFFFFFFFFFF};
    for (const char *format : wide) {
        for (unsigned long long value : wideValues) {
            DbgPrint(format, value);
            EXPECT_EQ(TakeDebugOutput(), Printf(format, value)) << format << " of " << value;
        }
    }
    // Five arguments of both widths, in their order, the first time and once the literal is known.
    for (int time = 0; time < 2; ++time) {
        DbgPrint("%d %u %x %lld %X", -1, 2u, 3u, -4ll, 5u);
        EXPECT_EQ(TakeDebugOutput(), "-1 2 3 -4 5") << "time " << time;
    }
    // Through a pointer of the function's type: a call with a format the compiler can read must
    // name a literal, and this one is the missing format itself.
    ULONG (*const print)(PCSTR, ...) = DbgPrint;
    EXPECT_EQ(print(nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(DebugOutput, WhatCannotWaitIsPrintedAsItStoodAtThePrint)
{
    char name[] = "first";
    DbgPrint("%s|%5s|%-6.3s|\n", name, name, name);
    strcpy(name, "later");
    DbgPrint("%c%3c%-3c|%p|%5.2f|%*d|%-*d|%.*d\n", 'a', 'b', 'c', static_cast<void *>(name), 3.14159, 4, 5, 3,
             6, 4, 7);
    DbgPrint("%2$d %1$d\n", 1, 2);
    EXPECT_EQ(TakeDebugOutput(), "first|first|fir   |\n" +
                                     Printf("%c%3c%-3c|%p|%5.2f|%*d|%-*d|%.*d\n", 'a', 'b', 'c',
                                            static_cast<void *>(name), 3.14159, 4, 5, 3, 6, 4, 7) +
                                     "2 1\n");
    // More arguments than a record holds.
    DbgPrint("%d %d %d %d %d %d\n", 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(TakeDebugOutput(), "1 2 3 4 5 6\n");
    // Texts about as long as the buffer that they are first made in keep every byte, the last too.
    for (size_t length : {255u, 256u, 257u, 510u, 511u, 512u, 513u, 1024u}) {
        std::string text = std::string(length - 1, 'x') + "y";
        DbgPrint("%s", text.c_str());
        EXPECT_EQ(TakeDebugOutput(), text) << length;
    }
}

TEST_F(DebugOutput, AFormatBufferThatIsReusedPrintsWhatItHeldEachTime)
{
    char format[32];
    for (int turn = 0; turn < 3; ++turn) {
        snprintf(format, sizeof format, "turn %d of %%d\n", turn);
        DbgPrint(format, 3);
    }
    strcpy(format, "gone");
    EXPECT_EQ(TakeDebugOutput(), "turn 0 of 3\nturn 1 of 3\nturn 2 of 3\n");
}

TEST_F(DebugOutput, TextsMadeByTheCallerAreAllPrintedPastTheFormatsKept)
{
    std::string expected;
    char format[32];
    for (int text = 0; text < 6000; ++text) {
        snprintf(format, sizeof format, "text %d: %%x\n", text);
        DbgPrint(format, text);
        expected += Printf(format, text);
        if (text % 1000 == 999) {
            EXPECT_EQ(TakeDebugOutput(), expected) << "up to " << text;
            expected.clear();
        }
    }
}

// Runs `print(thread)` on each of `threads` printers while a reader takes the output, resting
// `rest` between reads; gives all that was read.
std::string PrintWhileReading(int threads, const std::function<void(int)> &print, std::chrono::microseconds rest)
{
    std::atomic<bool> printing{true};
    std::string read;
    std::thread reader([&] {
        while (printing.load()) {
            read += TakeDebugOutput();
            std::this_thread::sleep_for(rest);
        }
    });
    std::vector<std::thread> printers;
    for (int thread = 0; thread < threads; ++thread)
        printers.emplace_back(print, thread);
    for (std::thread &printer : printers)
        printer.join();
    printing.store(false);
    reader.join();
    return read + TakeDebugOutput();
}

TEST_F(DebugOutput, ThreadsTextsKeepTheirOrderWhileAReaderReads)
{
    constexpr int kThreads = 8;
    constexpr int kTexts = 2000;
    const std::string read = PrintWhileReading(
        kThreads,
        [](int thread) {
            char name[16];
            snprintf(name, sizeof name, "printer%d", thread);
            for (int text = 0; text < kTexts; ++text)
                DbgPrint(text % 2 ? "%s %d\n" : "%.8s %d\n", name, text);
        },
        std::chrono::microseconds(0));

    ASSERT_EQ(Dropped(read), 0u);
    int next[kThreads] = {};
    for (const std::string &line : SplitLines(read)) {
        int thread = -1;
        int text = -1;
        ASSERT_EQ(sscanf(line.c_str(), "printer%d %d", &thread, &text), 2) << line;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        ASSERT_EQ(text, next[thread]) << line;
        ++next[thread];
    }
    for (int thread = 0; thread < kThreads; ++thread)
        EXPECT_EQ(next[thread], kTexts) << "printer" << thread;
}

TEST_F(DebugOutput, TextsThatFindTheBufferFullAreCountedWhereTheyWereLost)
{
    // More than the ring holds, and nobody reading.
    constexpr int kPrinted = 40000;
    for (int text = 0; text < kPrinted; ++text)
        DbgPrint("%d\n", text);
    std::vector<std::string> lines = SplitLines(TakeDebugOutput());
    ASSERT_GE(lines.size(), 2u);
    const int kept = static_cast<int>(lines.size()) - 1;
    for (int text = 0; text < kept; ++text)
        ASSERT_EQ(lines[text], std::to_string(text));
    EXPECT_EQ(lines.back(), "ntsim: " + std::to_string(kPrinted - kept) + " debug texts dropped");
    EXPECT_LT(kept, kPrinted);

    DbgPrint("read again\n");
    EXPECT_EQ(TakeDebugOutput(), "read again\n");
}

TEST_F(DebugOutput, ATextLostWhilePrintersRaceTheReaderIsCountedBeforeTheNextKept)
{
    // Printers far faster than a reader that stops for a while: every text is either read or
    // counted, and a count is never given twice.
    constexpr int kThreads = 4;
    constexpr int kTexts = 100000;
    const std::string read = PrintWhileReading(
        kThreads,
        [](int) {
            for (int text = 0; text < kTexts; ++text)
                DbgPrint("text %d\n", text);
        },
        std::chrono::milliseconds(1));
    uint64_t texts = 0;
    for (const std::string &line : SplitLines(read))
        texts += line.starts_with("text ");
    EXPECT_EQ(texts + Dropped(read), uint64_t{kThreads} * kTexts) << Dropped(read) << " dropped";
}

TEST(DebugLog, TheWriterCopiesTextsToTheFileWithoutBeingAskedAndAllOfThemByShutdown)
{
    std::filesystem::path log = std::filesystem::temp_directory_path() /
                                ("dbglog-writer." + std::to_string(getpid()));
    std::filesystem::remove(log);
    setenv("NTSIM_DBGLOG", log.c_str(), 1);
    ASSERT_EQ(ntsim::kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    TakeDebugOutput();
    const std::string before = ReadWholeFile(log);

    DbgPrint("\t\tAddress = 0x%2x", 0x302u);
    DbgPrint("\tRead digital port value: %x or %d\n", 0xA5u, 0xA5u);
    const std::string printed = "\t\tAddress = 0x302\tRead digital port value: a5 or 165\n";
    // The writer may take the two texts in one round or in two.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadWholeFile(log).size() < before.size() + printed.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ReadWholeFile(log), before + printed);

    std::vector<std::thread> printers;
    for (int thread = 0; thread < 4; ++thread)
        printers.emplace_back([thread] {
            for (int text = 0; text < 1000; ++text)
                DbgPrint("%s %d %8X\n", thread % 2 ? "odd" : "even", thread, static_cast<unsigned>(text));
        });
    for (std::thread &printer : printers)
        printer.join();
    EXPECT_TRUE(ntsim::kernel::Shutdown().Empty());
    unsetenv("NTSIM_DBGLOG");
    // The memory holds all that was printed since the boot, and the file the same bytes.
    EXPECT_EQ(ReadWholeFile(log), before + ntsim::kernel::DebugOutput());
    int threadTexts = 0;
    for (const std::string &line : SplitLines(ReadWholeFile(log)))
        threadTexts += line.starts_with("odd ") || line.starts_with("even ");
    EXPECT_EQ(threadTexts, 4000);
    std::filesystem::remove(log);
}

} // namespace

namespace {

TEST(DebugLog, AProcessThatEndsByQuickExitStillLogsWhatItPrinted)
{
    // The child is forked from this process, whose kernel is down and has no log writer yet.
    std::filesystem::path log = std::filesystem::temp_directory_path() /
                                ("dbglog-quick-exit." + std::to_string(getpid()));
    std::filesystem::remove(log);
    setenv("NTSIM_DBGLOG", log.c_str(), 1);
    EXPECT_EXIT(
        {
            ntsim::kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER});
            DbgPrint("last words %d\n", 1);
            quick_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("NTSIM_DBGLOG");
    EXPECT_TRUE(ReadWholeFile(log).ends_with("last words 1\n")) << ReadWholeFile(log);
    std::filesystem::remove(log);
}

} // namespace

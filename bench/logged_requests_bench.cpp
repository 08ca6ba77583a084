// Eight threads, two on each of four boards, writing through the library as fast as they can,
// with the kernel's debug log going to a file: how many requests a second, and whether the file
// got every text, beside one thread alone doing the same. A print waits for the log writer rather
// than lose a text, so the rate is what the writer keeps up with; runs of each in turns.
#include "table.h"

#include <Zarn.h>

#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kThreads = 8;
constexpr int kBoards = 4; // two threads on each, each with a handle of its own
constexpr int kRequestsPerThread = 100000;
// The texts that one write request prints, each a line of its own.
const char *const kWriteTexts[] = {"Entering ZarnDispatch()", "\tEntering ZarnWriteDigitalPort()...",
                                   "\tExiting ZarnWriteDigitalPort()...", "Exiting ZarnDispatch() with Status = "};

ntsim::MachineConfig EightBoards()
{
    ntsim::MachineConfig config;
    for (unsigned slot = 0; slot < kBoards; ++slot)
        config.slots.push_back(ntsim::DioBoardSlot(slot, {.base = static_cast<uint16_t>(0x300 + slot * 0x100)}));
    return config;
}

// The texts of write requests in the log so far: reading the debug output writes it out.
long long WriteTextsLogged(const std::filesystem::path &log)
{
    ntsim::kernel::DebugOutput();
    long long found = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("\t\tAddress = ") && line.find(", value = ") != std::string::npos)
            ++found;
        for (const char *text : kWriteTexts)
            found += line.starts_with(text);
    }
    return found;
}

} // namespace

namespace {

struct LoggedRun {
    double rate = 0; // requests a second
    long long missing = 0;
    long long texts = 0;
};

// `threads` threads writing `requests` times each, on boards of their own two by two, with the
// debug log to `log`; nothing when the kernel does not boot.
std::optional<LoggedRun> RunLogged(const std::filesystem::path &log, int threads, int requests)
{
    std::filesystem::remove(log);
    ntsim::kernel::Shutdown();
    setenv("NTSIM_DBGLOG", log.c_str(), 1);
    if (ntsim::kernel::Boot(EightBoards()).status != STATUS_SUCCESS) {
        unsetenv("NTSIM_DBGLOG");
        return std::nullopt;
    }
    std::vector<HANDLE> boards;
    for (int thread = 0; thread < threads; ++thread)
        boards.push_back(Zarn_OpenBoard(thread % kBoards));
    for (HANDLE board : boards)
        Zarn_SetDirection(board, 0x80); // every port an output, so that every write is a request
    // The boards' loads, opens and direction words print texts of their own.
    const long long before = WriteTextsLogged(log);

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> running;
    for (int thread = 0; thread < threads; ++thread)
        running.emplace_back([&boards, thread, requests] {
            for (int request = 0; request < requests; ++request)
                Zarn_WriteDigitalPort(boards[thread], 0, static_cast<BYTE>(request));
        });
    for (std::thread &thread : running)
        thread.join();
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    LoggedRun run;
    const long long total = static_cast<long long>(threads) * requests;
    run.rate = static_cast<double>(total) / taken.count();
    run.texts = 5 * total;
    run.missing = run.texts - (WriteTextsLogged(log) - before);
    for (HANDLE board : boards)
        Zarn_CloseBoard(board);
    ntsim::kernel::Shutdown();
    unsetenv("NTSIM_DBGLOG");
    std::filesystem::remove(log);
    return run;
}

std::string RequestRate(double perSecond)
{
    char rate[64];
    snprintf(rate, sizeof rate, "%.2f M/s", perSecond / 1e6);
    return rate;
}

} // namespace

std::vector<TableRow> LoggedRequestRows()
{
    constexpr int kRuns = 3;
    fprintf(stderr, "zarn_bench: %d threads x %d requests with the debug log to a file, and one thread alone...\n",
            kThreads, kRequestsPerThread);
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("zarn-bench-dbglog-" + std::to_string(getpid()) + ".log");
    std::vector<double> one, eight;
    long long missing = 0, texts = 0;
    for (int turn = 0; turn < kRuns; ++turn) {
        for (int threads : {1, kThreads}) {
            std::optional<LoggedRun> run = RunLogged(log, threads, kRequestsPerThread);
            if (!run)
                return {{"requests of 8 threads, debug log to a file", "boot failed", "", std::nullopt, std::nullopt}};
            (threads == 1 ? one : eight).push_back(run->rate);
            missing += run->missing;
            texts += run->texts;
        }
    }
    const Spread eightRate = SpreadOf(eight), oneRate = SpreadOf(one);
    std::vector<TableRow> rows;
    rows.push_back({"requests of 8 threads, debug log to a file (every text kept)",
                    Spelled(eightRate, RequestRate), "one thread alone, " + RequestRate(oneRate.median),
                    eightRate.median / oneRate.median, 1.0, true});
    // The goal is none lost: the ratio is the count itself, against a goal of zero.
    rows.push_back({"debug texts of those requests lost", std::to_string(missing) + " of " + std::to_string(texts), "",
                    static_cast<double>(missing), 0.0});
    return rows;
}

// Eight threads, two on each of four boards, writing through the library as fast as they can,
// with the kernel's debug log going to a file: how many requests a second, and whether the file
// got every text. A print waits for the log writer rather than lose a text, so the rate is what
// the writer keeps up with.
#include "table.h"

#include <Zarn.h>

#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <chrono>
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

std::vector<TableRow> LoggedRequestRows()
{
    fprintf(stderr, "zarn_bench: %d threads x %d requests with the debug log to a file...\n", kThreads,
            kRequestsPerThread);
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("zarn-bench-dbglog-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log);
    ntsim::kernel::Shutdown();
    setenv("NTSIM_DBGLOG", log.c_str(), 1);
    std::vector<TableRow> rows;
    if (ntsim::kernel::Boot(EightBoards()).status != STATUS_SUCCESS) {
        rows.push_back({"requests of 8 threads, debug log to a file", "boot failed", "", std::nullopt, std::nullopt});
        unsetenv("NTSIM_DBGLOG");
        return rows;
    }
    std::vector<HANDLE> boards;
    for (int thread = 0; thread < kThreads; ++thread)
        boards.push_back(Zarn_OpenBoard(thread % kBoards));
    for (HANDLE board : boards)
        Zarn_SetDirection(board, 0x80); // every port an output, so that every write is a request
    // The boards' loads, opens and direction words print texts of their own.
    const long long before = WriteTextsLogged(log);

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&boards, thread] {
            for (int request = 0; request < kRequestsPerThread; ++request)
                Zarn_WriteDigitalPort(boards[thread], 0, static_cast<BYTE>(request));
        });
    for (std::thread &thread : threads)
        thread.join();
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    const long long requests = static_cast<long long>(kThreads) * kRequestsPerThread;
    const long long missing = 5 * requests - (WriteTextsLogged(log) - before);
    for (HANDLE board : boards)
        Zarn_CloseBoard(board);
    ntsim::kernel::Shutdown();
    unsetenv("NTSIM_DBGLOG");
    std::filesystem::remove(log);
    char rate[64];
    snprintf(rate, sizeof rate, "%.2f M/s", static_cast<double>(requests) / taken.count() / 1e6);
    rows.push_back({"requests of 8 threads, debug log to a file", rate, "", std::nullopt, std::nullopt});
    // The goal is none lost: the ratio is the count itself, against a goal of zero.
    rows.push_back({"debug texts of those requests lost", std::to_string(missing) + " of " + std::to_string(5 * requests),
                    "", static_cast<double>(missing), 0.0});
    return rows;
}

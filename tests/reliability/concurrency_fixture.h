// Eight threads at once on one board and on two: reads, writes and direction changes, with the
// debug output going to a file as well. Under ThreadSanitizer (make check-tsan) any race fails
// the run; in every build the boards must end in a state that some order of the requests gives,
// and the bus must have carried exactly the requests made, each thread's in the order it made them.
#pragma once

#include "files.h"

#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/ppi8255.h>
#include <ntsim/process.h>
#include <ntsim/syscall.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>


using ntsim::BusAccess;
using Kind = ntsim::BusAccess::Kind;

constexpr int kThreads = 8;
// About six debug texts a request, 15,000 in all: fewer than the kernel's debug ring holds, so
// that none is dropped even while the reader here falls behind, and the file gets every one.
constexpr int kRequestsPerThread = 300;
constexpr uint32_t kReadWrite = 0xC0000000u; // GENERIC_READ | GENERIC_WRITE
// Every mode-0 word: each of ports A, B and C an input or an output.
constexpr std::array<uint8_t, 8> kWords = [] {
    namespace ppi = ntsim::ppi8255;
    std::array<uint8_t, 8> words{};
    for (unsigned inputs = 0; inputs < words.size(); ++inputs)
        words[inputs] = static_cast<uint8_t>(ppi::kModeSet | (inputs & 4 ? ppi::kPortAInput : 0) |
                                             (inputs & 2 ? ppi::kPortCInput : 0) |
                                             (inputs & 1 ? ppi::kPortBInput : 0));
    return words;
}();

// Two boards, in slots 1 and 4; their lines are held low so that an output port shows its latch.
constexpr unsigned kSlots[] = {1, 4};
constexpr uint64_t kBases[] = {0x300, 0x700};

enum class Op : uint8_t { Read, Write, SetDirection };

struct Request {
    Op op;
    unsigned board;
    uint8_t port;
    uint8_t value; // written, or the control word
    bool reached = true; // the request reached the board (the library refuses some writes)
};

// A thread's requests: writes carry the thread in their top three bits, so that the bus record
// tells whose write it carried.
inline std::vector<Request> Plan(int thread, unsigned boards)
{
    std::mt19937 random(static_cast<unsigned>(thread) * 7919u + boards);
    std::vector<Request> plan;
    for (int i = 0; i < kRequestsPerThread; ++i) {
        unsigned board = boards == 1 ? 0 : static_cast<unsigned>(thread + i) % 2;
        auto port = static_cast<uint8_t>(random() % 3);
        switch (random() % 3) {
        case 0:
            plan.push_back({Op::Read, board, port, 0});
            break;
        case 1:
            plan.push_back({Op::Write, board, port, static_cast<uint8_t>(thread << 5 | (i & 31))});
            break;
        default:
            plan.push_back({Op::SetDirection, board, 3, kWords[random() % kWords.size()]});
            break;
        }
    }
    return plan;
}

class ConcurrentRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = std::filesystem::temp_directory_path() /
               ("zarn-concurrency-" + std::to_string(getpid()) + ".log");
        std::filesystem::remove(log_);
        setenv("NTSIM_DBGLOG", log_.c_str(), 1);
        ntsim::kernel::Shutdown();
        ntsim::MachineConfig config;
        config.translation = Translation();
        for (unsigned i = 0; i < 2; ++i) {
            ntsim::SlotConfig slot = ntsim::DioBoardSlot(kSlots[i], {.base = static_cast<uint16_t>(kBases[i])});
            slot.lines = {0x00, 0x00, 0x00};
            config.slots.push_back(slot);
        }
        ASSERT_EQ(ntsim::kernel::Boot(config).status, STATUS_SUCCESS);
        ntsim::CurrentMachine()->StartRecording();
    }

    // How the machine reaches the boards' registers: by I/O cycles unless a test says otherwise.
    virtual ntsim::Translation Translation() const { return ntsim::Translation::Io; }

    void TearDown() override
    {
        EXPECT_EQ(ntsim::process::Reset(), std::vector<std::string>{});
        unsetenv("NTSIM_DBGLOG");
        std::filesystem::remove(log_);
    }

    // Runs each thread's plan through `issue` at once, while this thread keeps taking the debug
    // output as a viewer would. Returns the plans with what reached the board marked.
    template <typename Issue>
    std::vector<std::vector<Request>> RunThreads(unsigned boards, Issue issue)
    {
        std::vector<std::vector<Request>> plans;
        for (int t = 0; t < kThreads; ++t)
            plans.push_back(Plan(t, boards));
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (Request &request : plans[t])
                    issue(t, request);
                --running;
            });
        while (running > 0) {
            debug_ += ntsim::kernel::TakeDebugOutput();
            std::this_thread::yield();
        }
        for (std::thread &thread : threads)
            thread.join();
        debug_ += ntsim::kernel::TakeDebugOutput();
        return plans;
    }

    // The board's final state against the bus record and against the threads' plans.
    void ExpectOrderedOutcome(const std::vector<std::vector<Request>> &plans, unsigned boards, bool onlyOutputsWritten)
    {
        std::vector<BusAccess> record = ntsim::CurrentMachine()->TakeRecord();
        const bool memory = Translation() == ntsim::Translation::Memory;
        const Kind read = memory ? Kind::MemoryRead : Kind::IoRead;
        const Kind write = memory ? Kind::MemoryWrite : Kind::IoWrite;
        for (unsigned board = 0; board < boards; ++board) {
            const uint64_t base = (memory ? ntsim::kIoSpaceMemoryWindow : 0) + kBases[board];
            SCOPED_TRACE("board " + std::to_string(board));
            std::multiset<std::pair<uint8_t, uint8_t>> issuedWrites; // register, value
            size_t issuedReads = 0;
            std::vector<std::vector<uint8_t>> issuedPortWrites(kThreads);
            for (int t = 0; t < kThreads; ++t)
                for (const Request &request : plans[t]) {
                    if (request.board != board || !request.reached)
                        continue;
                    if (request.op == Op::Read)
                        ++issuedReads;
                    else
                        issuedWrites.insert({request.port, request.value});
                    if (request.op == Op::Write)
                        issuedPortWrites[t].push_back(request.value);
                }

            // Replaying the record on a chip of its own gives the board's state, writes reach
            // only outputs when the library guards them, and each thread's writes come in its order.
            ntsim::Ppi8255 replay;
            std::multiset<std::pair<uint8_t, uint8_t>> recordedWrites;
            size_t recordedReads = 0;
            std::vector<std::vector<uint8_t>> recordedPortWrites(kThreads);
            for (const BusAccess &access : record) {
                if (access.address < base || access.address >= base + 16)
                    continue;
                auto reg = static_cast<uint8_t>(access.address - base);
                if (access.kind == read) {
                    ++recordedReads;
                    continue;
                }
                ASSERT_EQ(access.kind, write);
                recordedWrites.insert({reg, access.value});
                if (reg < 3) {
                    if (onlyOutputsWritten) {
                        EXPECT_NE(replay.DrivenBits(reg), 0) << "a write reached input port " << int(reg)
                                                             << " under control word " << int(replay.ControlWord());
                    }
                    recordedPortWrites[access.value >> 5].push_back(access.value);
                }
                replay.Write(reg, access.value);
            }
            EXPECT_EQ(recordedReads, issuedReads);
            EXPECT_EQ(recordedWrites, issuedWrites);
            EXPECT_EQ(recordedPortWrites, issuedPortWrites);

            // Whatever the order, the last request to touch a register is some thread's last one.
            std::set<uint8_t> words;
            std::set<uint8_t> latches[3];
            for (int t = 0; t < kThreads; ++t) {
                std::optional<uint8_t> lastWord;
                std::optional<uint8_t> lastLatch[3];
                for (const Request &request : plans[t]) {
                    if (request.board != board || !request.reached || request.op == Op::Read)
                        continue;
                    if (request.op == Op::SetDirection) {
                        lastWord = request.value;
                        for (auto &latch : lastLatch)
                            latch = 0; // a mode-set word clears the output latches
                    } else {
                        lastLatch[request.port] = request.value;
                    }
                }
                if (lastWord)
                    words.insert(*lastWord);
                for (unsigned port = 0; port < 3; ++port)
                    if (lastLatch[port])
                        latches[port].insert(*lastLatch[port]);
            }
            // A register that no request touched keeps what the setup left: all inputs, latches clear.
            if (words.empty())
                words.insert(ntsim::Ppi8255::kResetControlWord);
            for (auto &latch : latches)
                if (latch.empty())
                    latch.insert(0);
            EXPECT_TRUE(words.count(replay.ControlWord())) << int(replay.ControlWord());
            for (unsigned port = 0; port < 3; ++port) {
                EXPECT_TRUE(latches[port].count(replay.Latch(port))) << "port " << port;
                EXPECT_EQ(ntsim::CurrentMachine()->Lines(kSlots[board], port), replay.Latch(port) & replay.DrivenBits(port))
                    << "port " << port;
            }
        }
    }

    // Every request went through the driver, and every one of its texts reached the file whole.
    void ExpectDebugOutput(size_t dispatches)
    {
        debug_ += ntsim::kernel::TakeDebugOutput();
        ntsim::kernel::Shutdown();
        std::string file = ReadWholeFile(log_);
        EXPECT_EQ(Count(debug_, "Entering ZarnDispatch()\n"), dispatches);
        EXPECT_EQ(Count(debug_, "Exiting ZarnDispatch() with Status =        0\n"), dispatches);
        EXPECT_EQ(Count(file, "Entering ZarnDispatch()\n"), dispatches);
        EXPECT_EQ(Count(file, "Exiting ZarnDispatch() with Status =        0\n"), dispatches);
        EXPECT_EQ(Count(file, "\tRead digital port value: "), Count(debug_, "\tRead digital port value: "));
    }

    std::filesystem::path log_;
    std::string debug_;
};

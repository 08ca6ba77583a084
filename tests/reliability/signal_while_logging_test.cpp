// An ending signal that comes while threads log at full speed: the program ends by that signal,
// soon, and the log holds the texts of every read that had completed when the signal was sent,
// round after round, with the log a file and a FIFO.
#include "files.h"
#include "spawn_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

constexpr int kRounds = 100;
constexpr int kThreads = 4; // at the most; one thread alone outruns the log's writer
constexpr int kBoards = 2; // the machine's, at 0x300 and 0x400
const char *const kReadTexts[kBoards] = {"Address = 0x300", "Address = 0x400"};

using Clock = std::chrono::steady_clock;

class SignalWhileLogging : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        counts_ = dir_ / "counts";
        std::ofstream(counts_).close();
        std::filesystem::resize_file(counts_, sizeof(uint64_t) * kThreads);
    }

    // Reads of each board in the log, by the text each read prints with its port's address
    // (a write's says ", value" after it, and nothing here writes).
    static std::vector<uint64_t> ReadsLogged(const std::string &log)
    {
        std::vector<uint64_t> found(kBoards, 0);
        for (int board = 0; board < kBoards; ++board) {
            const std::string text = kReadTexts[board];
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
                found[board] += log.compare(at + text.size(), 1, ",") != 0;
        }
        return found;
    }

    struct Round {
        int status = 0;
        std::vector<uint64_t> completed; // reads of each board done before the signal
        std::string log;
        double endMs = 0; // from the signal to the program's end
    };

    // One program logging to `log` (a FIFO when `fifo`), ended by `signal` once every thread
    // reads at full speed.
    Round RunOnce(int signal, bool fifo, int threadCount, std::mt19937 &random)
    {
        Round round;
        const std::filesystem::path log = dir_ / "log";
        std::filesystem::remove(log);
        int drain = -1;
        if (fifo) {
            EXPECT_EQ(mkfifo(log.c_str(), 0600), 0);
            drain = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        const int fd = open(counts_.c_str(), O_RDWR | O_CLOEXEC);
        auto *counts = static_cast<std::atomic<uint64_t> *>(
            mmap(nullptr, sizeof(uint64_t) * kThreads, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        for (int thread = 0; thread < kThreads; ++thread)
            counts[thread].store(0);

        ntsim::SpawnEnvironment environment;
        environment.UnsetStartingWith("NTSIM_").Set("NTSIM_DBGLOG", log.string()).Set("NTSIM_MACHINE", MACHINE_FILE);
        std::string threads = std::to_string(threadCount), boards = std::to_string(kBoards), countsPath = counts_;
        char *arguments[] = {const_cast<char *>(PROGRAM), countsPath.data(), threads.data(), boards.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        EXPECT_EQ(posix_spawn(&child, PROGRAM, &actions, nullptr, arguments, environment.Envp()), 0);
        posix_spawn_file_actions_destroy(&actions);

        std::string drained;
        auto drainFifo = [&] {
            char buffer[65536];
            for (ssize_t got; drain >= 0 && (got = read(drain, buffer, sizeof buffer)) > 0;)
                drained.append(buffer, static_cast<size_t>(got));
        };
        // Every thread under way, the ring full many times over, then a while at full speed, the
        // FIFO's reader keeping up.
        const auto started = Clock::now();
        auto allReading = [&] {
            for (int thread = 0; thread < threadCount; ++thread)
                if (counts[thread].load() < 20000)
                    return false;
            return true;
        };
        while (!allReading() && Clock::now() - started < std::chrono::seconds(20)) {
            drainFifo();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto until = Clock::now() + std::chrono::milliseconds(random() % 30);
        while (Clock::now() < until)
            drainFifo();

        round.completed.assign(kBoards, 0);
        for (int thread = 0; thread < threadCount; ++thread)
            round.completed[thread % kBoards] += counts[thread].load();
        const auto signalled = Clock::now();
        kill(child, signal);
        // Bounded: a program that has not ended in 10 s is ended by its pid.
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        bool ended = false;
        while (!ended && Clock::now() - signalled < std::chrono::seconds(10)) {
            pollfd watched[2] = {{pidfd, POLLIN, 0}, {drain, POLLIN, 0}};
            poll(watched, drain >= 0 ? 2 : 1, 10);
            drainFifo();
            ended = (watched[0].revents & POLLIN) != 0;
        }
        round.endMs = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
        if (!ended)
            kill(child, SIGKILL);
        close(pidfd);
        waitpid(child, &round.status, 0);
        drainFifo();
        if (drain >= 0)
            close(drain);
        munmap(counts, sizeof(uint64_t) * kThreads);
        if (fifo) {
            round.log = drained;
        } else {
            std::ifstream in(log, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            round.log = text.str();
        }
        return round;
    }

    std::filesystem::path counts_;
};

TEST_F(SignalWhileLogging, EveryReadCompletedBeforeTheSignalIsInTheLog)
{
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::mt19937 random(12345);
    int faults = 0;
    double slowestEndMs = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int signal = signals[round % 3];
        const bool fifo = round % 2 == 1;
        const int threads = round % 4 < 2 ? 1 : kThreads;
        Round run = RunOnce(signal, fifo, threads, random);
        slowestEndMs = std::max(slowestEndMs, run.endMs);
        const std::vector<uint64_t> logged = ReadsLogged(run.log);
        bool whole = WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal;
        for (int board = 0; board < kBoards; ++board)
            whole = whole && logged[board] >= run.completed[board];
        if (!whole) {
            ++faults;
            ADD_FAILURE() << "round " << round << " (" << strsignal(signal) << ", " << (fifo ? "FIFO" : "file") << ", "
                          << threads << (threads == 1 ? " thread" : " threads")
                          << "): status " << run.status << ", reads of board 0 logged " << logged[0] << " of "
                          << run.completed[0] << ", of board 1 " << logged[1] << " of " << run.completed[1]
                          << ", ended " << run.endMs << " ms after the signal";
        }
    }
    printf("%d rounds, %d with texts lost or the wrong end; the slowest end %.1f ms after its signal\n", kRounds,
           faults, slowestEndMs);
}

} // namespace

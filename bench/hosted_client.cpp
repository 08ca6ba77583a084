// A program on a host, for the host's benchmarks (or on a kernel of its own, without NTSIM_HOST):
//   reads COUNT [THREADS]: in each of THREADS threads (1 unless told), board 0 opened through
//                the library; says "ready", waits for a byte on standard input, reads port A
//                COUNT times in each thread and prints the nanoseconds that took;
//   poll COUNT PERIOD_US: board 0 opened; says "ready", waits for a byte on standard input, reads
//                port A COUNT times, one read every PERIOD_US microseconds, and prints the CPU
//                nanoseconds this process spent on them: less what as many sleeps alone cost;
//   idle:        board 0 opened; says "ready" and waits for standard input to close.
// A program opens its boards one at a time (the library's callers may not open at once), so the
// threads take turns at their opens.
#include <Zarn.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The threads' start: each says it is ready, then all wait for the word to go.
struct Start {
    std::mutex lock;
    std::condition_variable changed;
    int ready = 0;
    int failed = 0;
    bool go = false;
    std::mutex opening;

    void Report(bool ok)
    {
        std::lock_guard guard(lock);
        ++(ok ? ready : failed);
        changed.notify_all();
    }
    void AwaitGo()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return go; });
    }
};

void ReadLoop(Start &start, long count)
{
    HANDLE board;
    {
        std::lock_guard one(start.opening);
        board = Zarn_OpenBoard(0);
    }
    const bool opened = board != INVALID_HANDLE_VALUE;
    for (int warm = 0; opened && warm < 1000; ++warm)
        Zarn_ReadDigitalPort(board, 0);
    start.Report(opened);
    start.AwaitGo();
    for (long n = 0; opened && n < count; ++n)
        Zarn_ReadDigitalPort(board, 0);
    if (opened)
        Zarn_CloseBoard(board);
}

long long CpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int Poll(long count, long periodMicroseconds)
{
    HANDLE board = Zarn_OpenBoard(0);
    if (board == INVALID_HANDLE_VALUE)
        return 1;
    printf("ready\n");
    fflush(stdout);
    char go;
    if (read(STDIN_FILENO, &go, 1) != 1)
        return 1;
    auto periods = [periodMicroseconds](long times, auto &&each) {
        const long long before = CpuNanoseconds();
        auto due = std::chrono::steady_clock::now();
        for (long n = 0; n < times; ++n) {
            due += std::chrono::microseconds(periodMicroseconds);
            std::this_thread::sleep_until(due);
            each();
        }
        return CpuNanoseconds() - before;
    };
    const long long sleeping = periods(count, [] {});
    const long long reading = periods(count, [board] { Zarn_ReadDigitalPort(board, 0); });
    const long long spent = reading - sleeping;
    Zarn_CloseBoard(board);
    printf("%lld\n", spent);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    char go;
    if (strcmp(argv[1], "idle") == 0) {
        HANDLE board = Zarn_OpenBoard(0);
        if (board == INVALID_HANDLE_VALUE)
            return 1;
        printf("ready\n");
        fflush(stdout);
        while (read(STDIN_FILENO, &go, 1) > 0) {
        }
        Zarn_CloseBoard(board);
        return 0;
    }
    if (strcmp(argv[1], "poll") == 0)
        return argc == 4 ? Poll(atol(argv[2]), atol(argv[3])) : 2;
    const long count = argc > 2 ? atol(argv[2]) : 100000;
    const int threads = argc > 3 ? atoi(argv[3]) : 1;
    if (threads < 1)
        return 2;
    Start start;
    std::vector<std::thread> running;
    for (int n = 0; n < threads; ++n)
        running.emplace_back([&] { ReadLoop(start, count); });
    {
        std::unique_lock guard(start.lock);
        start.changed.wait(guard, [&] { return start.ready + start.failed == threads; });
    }
    if (start.failed == 0) {
        printf("ready\n");
        fflush(stdout);
    }
    const bool told = start.failed == 0 && read(STDIN_FILENO, &go, 1) == 1;
    auto began = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(start.lock);
        start.go = true;
        start.changed.notify_all();
    }
    for (std::thread &thread : running)
        thread.join();
    auto took = std::chrono::steady_clock::now() - began;
    if (!told)
        return 1;
    printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
    return 0;
}

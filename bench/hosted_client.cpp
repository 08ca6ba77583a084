// A program on a host, for the host's benchmarks (or on a kernel of its own, without NTSIM_HOST):
//   reads COUNT [THREADS]: in each of THREADS threads (1 unless told), board 0 opened through
//                the library; says "ready", waits for a byte on standard input, reads port A
//                COUNT times in each thread and prints the nanoseconds that took;
//   idle:        board 0 opened; says "ready" and waits for standard input to close.
#include <Zarn.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    HANDLE board = Zarn_OpenBoard(0);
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

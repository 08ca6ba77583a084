// A program that forks while other threads of it use the board: the child, which has only the
// forking thread, finds the kernel, the machine and the handle table as they were between two
// calls, never a lock held by a thread it does not have, and ends cleanly.
#include <Zarn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// The children of a process with threads go on running; the thread checker stops them by default.
extern "C" [[gnu::visibility("default")]] const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// A child keeps what the requests of its vanished threads held (their files' references among
// them), as any forked process keeps its vanished threads' memory; the leak checker, which
// cannot stop the threads of a process that forked either, would count it as lost.
extern "C" [[gnu::visibility("default")]] const char *__asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {

constexpr int kReaders = 3;
constexpr int kChildren = 100;
// Far more than a child needs; a child still running then waits for a lock nobody will free.
constexpr unsigned kChildSeconds = 10;

TEST(Fork, EachChildOfAProgramWhoseThreadsReadFindsAWorkingKernelAndEnds)
{
    HANDLE board = Zarn_OpenBoard(0);
    ASSERT_NE(board, INVALID_HANDLE_VALUE);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < kReaders; ++reader)
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed))
                Zarn_ReadDigitalPort(board, 0);
        });

    int hung = 0;
    int failed = 0;
    for (int child = 0; child < kChildren; ++child) {
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            alarm(kChildSeconds);
            // A read, a close, and the exit's run-down of the kernel, with every request of the
            // threads it does not have forgotten.
            Zarn_ReadDigitalPort(board, 0);
            Zarn_CloseBoard(board);
            exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            ++hung;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    Zarn_CloseBoard(board);
    EXPECT_EQ(hung, 0) << "children that waited for a lock held by a thread they do not have";
    EXPECT_EQ(failed, 0);
}

} // namespace

// The debug log as data: with NTSIM_DBGLOG set no text is lost however fast they come, memory
// stays bounded, a reader that goes away or a full disk never ends the program and is said once,
// no path blocks a boot, an ending signal finds every text printed before it in the file, and
// processes sharing a file never split each other's lines.
#include "kernel_fixture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kernel = ntsim::kernel;

#if defined(__SANITIZE_THREAD__)
// A forked child of a process with threads starts a log writer of its own, which the thread
// checker refuses by default.
extern "C" [[gnu::visibility("default")]] const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
#endif

namespace {

// A path of its own for each test, gone before and after.
class DebugLogSink : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = std::filesystem::temp_directory_path() /
                ("dbglog." + std::to_string(getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove(path_);
    }

    void TearDown() override
    {
        ntsim::process::Reset();
        unsetenv("NTSIM_DBGLOG");
        std::filesystem::remove(path_);
    }

    void BootWithLog(const std::string &where)
    {
        setenv("NTSIM_DBGLOG", where.c_str(), 1);
        ASSERT_EQ(kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
    }

    std::filesystem::path path_;
};

TEST_F(DebugLogSink, APrinterWaitsForTheWriterRatherThanLoseATextAndMemoryStaysBounded)
{
    // Far more than the ring holds, back to back from one thread and then from four.
    BootWithLog(path_);
    constexpr int kTexts = 300000;
    for (int text = 0; text < kTexts; ++text)
        DbgPrint("text %d of the one\n", text);
    std::vector<std::thread> printers;
    for (int thread = 0; thread < 4; ++thread)
        printers.emplace_back([thread] {
            for (int text = 0; text < kTexts / 4; ++text)
                DbgPrint("text %d of %d\n", text, thread);
        });
    for (std::thread &printer : printers)
        printer.join();
    // What the memory keeps with a sink is the last of the output, from a line's start; reading
    // it has written all of it to the file.
    const std::string kept = kernel::DebugOutput();
    const std::string loggedByNow = ReadWholeFile(path_);
    EXPECT_TRUE(kernel::Shutdown().Empty());

    const std::string logged = ReadWholeFile(path_);
    EXPECT_EQ(logged.find("dropped"), std::string::npos);
    int next[5] = {};
    for (const std::string &line : SplitLines(logged)) {
        int text = -1;
        int thread = -1;
        if (sscanf(line.c_str(), "text %d of %d", &text, &thread) == 2) {
            ASSERT_TRUE(thread >= 0 && thread < 4) << line;
            ASSERT_EQ(text, next[thread]++) << line;
        } else if (line.starts_with("text ")) {
            ASSERT_EQ(line, "text " + std::to_string(next[4]++) + " of the one");
        }
    }
    EXPECT_EQ(next[4], kTexts);
    for (int thread = 0; thread < 4; ++thread)
        EXPECT_EQ(next[thread], kTexts / 4) << "printer " << thread;
    EXPECT_LE(kept.size(), size_t{2} << 20);
    EXPECT_GE(kept.size(), (size_t{1} << 20) - 64); // 1 MiB, less the start of a line
    ASSERT_GT(loggedByNow.size(), kept.size());
    EXPECT_EQ(loggedByNow.compare(loggedByNow.size() - kept.size(), kept.size(), kept), 0) << "a tail of the log";
    EXPECT_EQ(loggedByNow[loggedByNow.size() - kept.size() - 1], '\n') << "from a line's start";
}

TEST_F(DebugLogSink, AReaderThatGoesAwayIsSaidOnceAndTheProgramGoesOn)
{
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    BootWithLog(path_);
    DbgPrint("read %d\n", 1);
    kernel::DebugOutput(); // written by now
    char got[64] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "read 1\n");
    close(reader);

    ::testing::internal::CaptureStderr();
    for (int text = 0; text < 1000; ++text)
        DbgPrint("nobody reads %d\n", text);
    kernel::DebugOutput();
    DbgPrint("nor this\n");
    EXPECT_TRUE(kernel::Shutdown().Empty());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "ntsim: NTSIM_DBGLOG: cannot write to " + path_.string() + ": Broken pipe\n" +
                        "ntsim: NTSIM_DBGLOG: 1001 debug texts could not be written to " + path_.string() + "\n");
    // The program's own SIGPIPE is as it was: the default, and nothing pending.
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(DebugLogSink, AFullDiskIsSaidOnceAndCountedAtTheEnd)
{
    ::testing::internal::CaptureStderr();
    BootWithLog("/dev/full");
    DbgPrint("one\n");
    kernel::DebugOutput();
    DbgPrint("two\n");
    DbgPrint("three\n");
    EXPECT_TRUE(kernel::Shutdown().Empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ntsim: NTSIM_DBGLOG: cannot write to /dev/full: No space left on device\n"
              "ntsim: NTSIM_DBGLOG: 3 debug texts could not be written to /dev/full\n");
}

TEST_F(DebugLogSink, APathThatCannotTakeTheLogIsRefusedAtOnceWithItsReason)
{
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    struct Case {
        std::string where;
        std::string reason;
    };
    const Case cases[] = {
        {"/tmp", "Is a directory"},
        {path_.string(), "no process has it open for reading"},
        {"/nonexistent/dbglog", "No such file or directory"},
    };
    for (const Case &refused : cases) {
        // A boot that waits for a FIFO's reader would never come back: the child is stopped.
        EXPECT_EXIT(
            {
                alarm(10);
                setenv("NTSIM_DBGLOG", refused.where.c_str(), 1);
                kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER});
                DbgPrint("kept in memory\n");
                fprintf(stderr, "%s", kernel::DebugOutput().c_str());
                _exit(0);
            },
            ::testing::ExitedWithCode(0),
            "^ntsim: NTSIM_DBGLOG: cannot open " + refused.where + " for appending: " + refused.reason +
                "\nkept in memory\n$");
    }
}

TEST_F(DebugLogSink, AFifoWithAReaderIsAStream)
{
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    std::string streamed;
    std::thread reader([&] {
        const int fd = open(path_.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            streamed.append(buffer, static_cast<size_t>(got));
        close(fd);
    });
    // The reader opens in its own time: the log is refused until it does.
    setenv("NTSIM_DBGLOG", path_.c_str(), 1);
    std::string expected;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(kernel::Boot(ntsim::MachineConfig::Default(), {ECHO_DRIVER}).status, STATUS_SUCCESS);
        if (::testing::internal::GetCapturedStderr().empty())
            break;
        kernel::Shutdown();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    expected = kernel::DebugOutput();
    for (int text = 0; text < 50000; ++text) {
        DbgPrint("streamed %d\n", text);
        expected += "streamed " + std::to_string(text) + "\n";
    }
    EXPECT_TRUE(kernel::Shutdown().Empty());
    reader.join();
    EXPECT_EQ(streamed, expected);
}

// Runs `body` in a child process and gives its wait status.
template <typename Body>
int InChild(Body &&body)
{
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(DebugLogSink, AnEndingSignalFindsEveryTextPrintedBeforeItInTheFile)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::filesystem::remove(path_);
        const int status = InChild([&] {
            BootWithLog(path_);
            for (int text = 0; text < 20000; ++text)
                DbgPrint("before the signal %d\n", text);
            DbgPrint("the last, without its line end");
            raise(signal);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << ": " << status;
        const std::vector<std::string> lines = SplitLines(ReadWholeFile(path_));
        int next = 0;
        for (const std::string &line : lines) {
            if (line.starts_with("before the signal ")) {
                EXPECT_EQ(line, "before the signal " + std::to_string(next++));
            }
        }
        EXPECT_EQ(next, 20000) << strsignal(signal);
        EXPECT_EQ(lines.back(), "the last, without its line end") << strsignal(signal);
    }
}

TEST_F(DebugLogSink, ProcessesSharingAFileNeverSplitEachOthersLines)
{
    // Each line of a write request is printed in two texts, as the driver prints its address
    // and then its value.
    constexpr int kProcesses = 4;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(20);
            BootWithLog(path_);
            for (int text = 0; text < 20000; ++text) {
                DbgPrint("\t\tAddress = 0x%2x", 0x300 + process);
                DbgPrint(", value = 0x%2x \n", text & 0xFF);
            }
            kernel::Shutdown();
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    int next[kProcesses] = {};
    for (const std::string &line : SplitLines(ReadWholeFile(path_))) {
        if (line.find("Address") == std::string::npos)
            continue;
        unsigned address = 0;
        unsigned value = 0;
        char end = 0;
        ASSERT_EQ(sscanf(line.c_str(), "\t\tAddress = 0x%x, value = 0x%x %c", &address, &value, &end), 2) << line;
        ASSERT_TRUE(address >= 0x300 && address < 0x300 + kProcesses) << line;
        ASSERT_EQ(value, unsigned(next[address - 0x300]++ & 0xFF)) << line;
    }
    for (int process = 0; process < kProcesses; ++process)
        EXPECT_EQ(next[process], 20000) << "process " << process;
}

TEST_F(DebugLogSink, WithStandardErrorClosedNothingMeantForItLandsInTheLog)
{
    const int status = InChild([&] {
        close(STDERR_FILENO);
        BootWithLog(path_);
        DbgPrint("debug text\n");
        fprintf(stderr, "meant for standard error\n");
        fflush(stderr);
        kernel::Shutdown();
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string logged = ReadWholeFile(path_);
    EXPECT_NE(logged.find("debug text\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("meant for standard error"), std::string::npos) << logged;
}

TEST_F(DebugLogSink, AForkedChildLogsItsOwnTextsAndThoseBeforeTheForkAreWrittenOnce)
{
    BootWithLog(path_);
    uint64_t handle = 0;
    ASSERT_EQ(NtSimOpenFile("\\DosDevices\\Echo", GENERIC_READ, &handle), STATUS_SUCCESS);
    for (int text = 0; text < 1000; ++text)
        DbgPrint("before the fork %d\n", text);
    DbgPrint("a line begun before the fork");
    const int status = InChild([&] {
        // The child's kernel works, and its texts reach the file by its own writer.
        ULONG returned = 0;
        if (kernel::DeviceIoControlFile(ntsim::kernel::kThisProcess, handle, IOCTL_ECHO_BUFFER, nullptr, 0,
                                        nullptr, 0, &returned) != STATUS_SUCCESS)
            _exit(3);
        DbgPrint("\nfrom the child\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        _exit(ReadWholeFile(path_).find("from the child\n") == std::string::npos ? 4 : 0);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    DbgPrint(", ended after it\n");
    EXPECT_EQ(NtSimClose(handle), STATUS_SUCCESS);
    EXPECT_TRUE(kernel::Shutdown().Empty());

    const std::string logged = ReadWholeFile(path_);
    for (int text = 0; text < 1000; ++text) {
        const std::string line = "before the fork " + std::to_string(text) + "\n";
        const size_t at = logged.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(logged.find(line, at + 1), std::string::npos) << "twice: " << line;
    }
    EXPECT_NE(logged.find("a line begun before the fork, ended after it\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("from the child\n"), std::string::npos);
}

} // namespace

// Start-up, whole process, each beside a baseline that does the same work with less, in turns:
// Ambrel from its spawn to the end of its first paint beside a bare Qt program showing the same
// dialog in the same style, with each one's peak resident size; a program of the library that
// opens no window, to the end of its first board call, beside the same calls through kernel32
// alone; `ntsim boot` to its end and `ntsim up` to ready beside a program that links the kernel
// alone and boots and shuts down the same machine.
#include "table.h"
#include "beside_this_program.h"
#include "spawn_environment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

// Enough turns for a median that a loaded machine moves little: a start is a few milliseconds.
constexpr int kRuns = 41;
constexpr int kTimeoutMs = 30000;

struct Run {
    double nanoseconds;
    double peakBytes;
};

// Runs `argv` offscreen with its output discarded, until it ends or, with `untilLine`, until it
// writes its first line (then it is ended by SIGTERM); nothing when it does not end well.
std::optional<Run> RunOnce(const std::vector<std::string> &argv, bool untilLine = false)
{
    ntsim::SpawnEnvironment environment;
    environment.Set("QT_QPA_PLATFORM", "offscreen").Set("NTSIM_EXIT_AFTER_FIRST_PAINT", "1").Unset("NTSIM_HOST");
    ntsim::SpawnArguments arguments(argv);

    int output[2] = {-1, -1};
    if (untilLine && pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (untilLine)
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    int failed = posix_spawn(&child, arguments.Program(), &actions, nullptr, arguments.Argv(), environment.Envp());
    posix_spawn_file_actions_destroy(&actions);
    if (untilLine)
        close(output[1]);
    if (failed != 0) {
        if (untilLine)
            close(output[0]);
        return std::nullopt;
    }
    bool ended = true;
    if (untilLine) {
        // Woken by the line's end.
        pollfd waiting{output[0], POLLIN, 0};
        char c = 0;
        while (ended && c != '\n')
            ended = poll(&waiting, 1, kTimeoutMs) == 1 && read(output[0], &c, 1) == 1;
    } else {
        // Woken at the child's end, not by polling.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        if (pidfd >= 0) {
            pollfd waiting{pidfd, POLLIN, 0};
            ended = poll(&waiting, 1, kTimeoutMs) == 1;
            close(pidfd);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    if (!ended)
        kill(child, SIGKILL);
    else if (untilLine)
        kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    const bool waited = wait4(child, &status, 0, &usage) == child;
    if (untilLine)
        close(output[0]);
    if (!waited || !ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return Run{std::chrono::duration<double, std::nano>(end - start).count(), usage.ru_maxrss * 1024.0};
}

struct Timed {
    explicit Timed(std::vector<std::string> program, bool toLine = false) : argv(std::move(program)), untilLine(toLine) {}
    std::vector<std::string> argv;
    bool untilLine;
    std::vector<double> times, sizes;
};

// Runs each program kRuns times, in turns; false when one does not start and end well.
bool RunInTurns(std::vector<Timed *> programs)
{
    for (int run = 0; run < kRuns; ++run) {
        for (Timed *program : programs) {
            std::optional<Run> measured = RunOnce(program->argv, program->untilLine);
            if (!measured) {
                fprintf(stderr, "zarn_bench: %s did not start and end well\n", program->argv[0].c_str());
                return false;
            }
            program->times.push_back(measured->nanoseconds);
            program->sizes.push_back(measured->peakBytes);
        }
    }
    return true;
}

TableRow Against(const std::string &title, const Timed &measured, const std::string &baselineTitle,
                 const Timed &baseline, double goal)
{
    const Spread time = SpreadOf(measured.times), baseTime = SpreadOf(baseline.times);
    return {title, Spelled(time), baselineTitle + ", " + Duration(baseTime.median), time.median / baseTime.median,
            goal};
}

} // namespace

std::vector<TableRow> StartupRows()
{
    fprintf(stderr, "zarn_bench: starting each program and its baseline, %d times each in turn...\n", kRuns);
    Timed ambrel({ntsim::BesideThisProgram("Ambrel")}), bare({ntsim::BesideThisProgram("bare_dialog")});
    Timed library({ntsim::BesideThisProgram("first_call_library")}), kernel32({ntsim::BesideThisProgram("first_call_kernel32")});
    Timed boot({ntsim::BesideThisProgram("ntsim"), "boot"}), kernelOnly({ntsim::BesideThisProgram("kernel_only")});
    char socketDir[] = "/tmp/ntsim-bench-up-XXXXXX";
    if (mkdtemp(socketDir) == nullptr)
        return {};
    Timed up({ntsim::BesideThisProgram("ntsim"), "up", "--socket", std::string(socketDir) + "/host.sock"}, true);
    const bool ran = RunInTurns({&ambrel, &bare, &library, &kernel32, &boot, &up, &kernelOnly});
    rmdir(socketDir);
    if (!ran)
        return {};
    const Spread size = SpreadOf(ambrel.sizes), baseSize = SpreadOf(bare.sizes);
    return {
        Against("Ambrel start to first paint", ambrel, "bare Qt dialog in the same style", bare, 1.1),
        {"Ambrel peak RSS", Size(size.median), "bare Qt dialog, " + Size(baseSize.median), size.median / baseSize.median,
         1.15},
        Against("a library program without windows, start to its first board call done", library,
                "the same calls through kernel32 alone", kernel32, 1.5),
        Against("ntsim boot, start to end", boot, "a kernel-only program booting the same", kernelOnly, 1.5),
        Against("ntsim up, start to ready", up, "a kernel-only program booting the same", kernelOnly, 1.5),
    };
}

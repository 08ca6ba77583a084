// Start-up, whole process: from the spawn of Ambrel to the end of its first paint, beside a bare
// Qt program showing the same dialog; the median of runs taken in turns, and each one's peak
// resident size.
#include "table.h"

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

extern char **environ;

namespace {

constexpr int kRuns = 15;
constexpr int kTimeoutMs = 30000;

struct Run {
    double nanoseconds;
    double peakBytes;
};

std::string BesideThisProgram(const char *name)
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    return self.substr(0, self.find_last_of('/') + 1) + name;
}

// Runs the program offscreen with its output discarded; nothing when it does not end well.
std::optional<Run> RunOnce(const std::string &program)
{
    std::vector<std::string> variables = {"QT_QPA_PLATFORM=offscreen", "NTSIM_EXIT_AFTER_FIRST_PAINT=1"};
    for (char **variable = environ; *variable != nullptr; ++variable)
        if (strncmp(*variable, "QT_QPA_PLATFORM=", 16) != 0 && strncmp(*variable, "NTSIM_EXIT_AFTER_FIRST_PAINT=", 29) != 0)
            variables.push_back(*variable);
    std::vector<char *> environment;
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<char *> arguments = {const_cast<char *>(program.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return std::nullopt;
    // Woken at the child's end, not by polling.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool ended = true;
    if (pidfd >= 0) {
        pollfd waiting{pidfd, POLLIN, 0};
        ended = poll(&waiting, 1, kTimeoutMs) == 1;
        close(pidfd);
    }
    const auto end = std::chrono::steady_clock::now();
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return Run{std::chrono::duration<double, std::nano>(end - start).count(), usage.ru_maxrss * 1024.0};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

std::vector<TableRow> StartupRows()
{
    const std::string ambrel = BesideThisProgram("Ambrel");
    const std::string bare = BesideThisProgram("bare_dialog");
    fprintf(stderr, "zarn_bench: starting Ambrel and the bare dialog, %d times each in turn...\n", kRuns);
    std::vector<double> times[2], sizes[2];
    for (int run = 0; run < kRuns; ++run) {
        for (int which = 0; which < 2; ++which) {
            std::optional<Run> measured = RunOnce(which == 0 ? ambrel : bare);
            if (!measured) {
                fprintf(stderr, "zarn_bench: %s did not start, paint and end\n", (which == 0 ? ambrel : bare).c_str());
                return {};
            }
            times[which].push_back(measured->nanoseconds);
            sizes[which].push_back(measured->peakBytes);
        }
    }
    const double time = Median(times[0]), baseTime = Median(times[1]);
    const double size = Median(sizes[0]), baseSize = Median(sizes[1]);
    return {
        {"Ambrel start to first paint", Duration(time), "bare Qt dialog, " + Duration(baseTime), time / baseTime, 1.2},
        {"Ambrel peak RSS", Size(size), "bare Qt dialog, " + Size(baseSize), size / baseSize, 1.15},
    };
}

// The machine's clock, virtual: Ambrel polling on a host whose clock a test moves on. Twenty polls
// (110 s of the machine's time) in one `ntsim clock advance 110s`, beside the machine time they
// cover; and what the host costs while the clock stands still with Ambrel's poll armed.
#include "cpu_time.h"
#include "spawn_environment.h"
#include "table.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string BesideThisProgram(const char *name)
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    return self.substr(0, self.find_last_of('/') + 1) + name;
}

// A program started with its output discarded, on the host of `socket` (none: no host).
pid_t Start(const std::vector<std::string> &argv, const std::string &socket)
{
    ntsim::SpawnEnvironment environment;
    environment.Unset("NTSIM_HOST").Unset("NTSIM_DBGLOG").Unset("NTSIM_MACHINE").Set("QT_QPA_PLATFORM", "offscreen");
    if (!socket.empty())
        environment.Set("NTSIM_HOST", socket);
    ntsim::SpawnArguments arguments(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, arguments.Program(), &actions, nullptr, arguments.Argv(), environment.Envp()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Finish(pid_t pid)
{
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Ntsim(const std::vector<std::string> &words, const std::string &socket)
{
    std::vector<std::string> argv{BesideThisProgram("ntsim")};
    argv.insert(argv.end(), words.begin(), words.end());
    return Finish(Start(argv, socket));
}

struct VirtualHost {
    std::string dir, socket;
    pid_t host = -1, ambrel = -1;

    // A detached host on a virtual clock, Ambrel on it with its poll started.
    bool Start()
    {
        char pattern[] = "/tmp/ntsim-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return false;
        dir = pattern;
        socket = dir + "/host.sock";
        if (Ntsim({"up", "--detach", "--clock", "virtual", "--socket", socket}, "") != 0)
            return false;
        host = PidOfHost();
        ambrel = ::Start({BesideThisProgram("Ambrel")}, socket);
        // Reachable once its first window is.
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (Ntsim({"ui", "click", "Start"}, socket) == 0)
                return true;
            usleep(25000);
        }
        return false;
    }
    pid_t PidOfHost() const
    {
        FILE *file = fopen((dir + "/host.pid").c_str(), "r"); // beside its socket
        int pid = -1;
        if (file != nullptr) {
            if (fscanf(file, "%d", &pid) != 1)
                pid = -1;
            fclose(file);
        }
        return pid;
    }
    ~VirtualHost()
    {
        if (ambrel > 0) {
            kill(ambrel, SIGTERM);
            Finish(ambrel);
        }
        if (!socket.empty())
            Ntsim({"down", "--socket", socket}, "");
        if (!dir.empty())
            rmdir(dir.c_str());
    }
};

} // namespace

std::vector<TableRow> ClockRows()
{
    std::vector<TableRow> rows;
    VirtualHost virtualHost;
    const bool started = virtualHost.Start();

    TableRow advance{"Ambrel on a virtual clock: 20 polls (110 s of machine time), ntsim clock advance 110s",
                     "not measured", "the 110 s of machine time it covers", std::nullopt, 1.0 / 110};
    if (started) {
        std::vector<double> took;
        for (int run = 0; run < 5; ++run) {
            const auto begin = Clock::now();
            if (Ntsim({"clock", "advance", "110s"}, virtualHost.socket) != 0)
                break;
            took.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
        }
        if (took.size() == 5) {
            const Spread spread = SpreadOf(took);
            advance.measured = Spelled(spread);
            advance.ratio = spread.median / 110e9;
        }
    }
    rows.push_back(advance);

    // The clock stands still: nothing is due, and nobody spins.
    TableRow idle{"idle host on a virtual clock, Ambrel's poll armed, CPU time over 10 s", "not measured",
                  "a budget of 10 ms", std::nullopt, 1.0};
    if (started && virtualHost.host > 0) {
        usleep(200000); // past every spin
        std::optional<double> before = CpuTime(virtualHost.host);
        sleep(10);
        std::optional<double> after = CpuTime(virtualHost.host);
        if (before && after && *after >= *before) {
            idle.measured = Duration(*after - *before);
            idle.ratio = (*after - *before) / 10e6;
        }
    }
    rows.push_back(idle);
    return rows;
}

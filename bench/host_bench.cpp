// The hosted kernel: a program's read round trip through a host, beside a bare socketpair
// ping-pong between two processes carrying the same bytes; eight programs at once beside eight
// times one, and eight threads of one program on its own kernel beside eight times one thread
// (the most that the host's kernel gives as many callers); an idle host's CPU time; a host's
// start to ready beside `ntsim boot`. Each measurement is the median of runs taken in turns with
// its baseline.
#include "table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr long kReads = 200000;
constexpr int kClients = 8;
// The bytes of a read request and of its reply in the host's request area.
constexpr size_t kRequestBytes = 32 + 2;
constexpr size_t kReplyBytes = 16 + 2;

std::string BesideThisProgram(const char *name)
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    return self.substr(0, self.find_last_of('/') + 1) + name;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A child with standard input and output through pipes and standard error discarded.
struct Child {
    pid_t pid = -1;
    int in = -1;  // its standard input
    int out = -1; // its standard output

    static Child Start(const std::vector<std::string> &argv, const std::string &host,
                       const std::string &debugLog = "")
    {
        Child child;
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return child;
        std::vector<std::string> variables;
        if (!host.empty())
            variables.push_back("NTSIM_HOST=" + host);
        if (!debugLog.empty())
            variables.push_back("NTSIM_DBGLOG=" + debugLog);
        for (char **variable = environ; *variable != nullptr; ++variable)
            if (strncmp(*variable, "NTSIM_HOST=", 11) != 0 && strncmp(*variable, "NTSIM_DBGLOG=", 13) != 0)
                variables.push_back(*variable);
        std::vector<char *> environment, arguments;
        for (std::string &variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        std::vector<std::string> copied = argv;
        for (std::string &argument : copied)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&child.pid, arguments[0], &actions, nullptr, arguments.data(), environment.data()) != 0)
            child.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        child.in = input[1];
        child.out = output[0];
        return child;
    }

    std::string Line(int timeoutMs = 30000)
    {
        std::string line;
        char c;
        while (true) {
            pollfd watched{out, POLLIN, 0};
            if (poll(&watched, 1, timeoutMs) <= 0 || read(out, &c, 1) != 1)
                return line;
            if (c == '\n')
                return line;
            line += c;
        }
    }

    void Go() { (void)!write(in, "g", 1); }

    int End(int signal = 0)
    {
        if (in >= 0)
            close(in);
        in = -1;
        if (signal != 0 && pid > 0)
            kill(pid, signal);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
        if (out >= 0)
            close(out);
        out = -1;
        pid = -1;
        return status;
    }
};

// A host of its own on a socket of its own, up once it has said so.
struct Host {
    std::string dir;
    std::string socket;
    std::string debugLog;
    Child process;

    // With `logged`, the host writes its debug output to a file, as NTSIM_DBGLOG has it.
    bool Start(bool logged = false)
    {
        char pattern[] = "/tmp/ntsim-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return false;
        dir = pattern;
        socket = dir + "/host.sock";
        if (logged)
            debugLog = dir + "/debug.log";
        process = Child::Start({BesideThisProgram("ntsim"), "up", "--socket", socket}, "", debugLog);
        return process.Line() == "NTSIM_HOST=" + socket;
    }
    ~Host()
    {
        process.End(SIGTERM);
        if (!debugLog.empty())
            unlink(debugLog.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
};

// CPU time of every thread of a process, in nanoseconds; none when a thread's could not be read
// (no such process, or a kernel without scheduler statistics): a time not read is no zero.
std::optional<double> CpuTime(pid_t pid);

// The host's CPU time over 10 s while four programs hold a board open and ask nothing.
std::optional<double> IdleCpuTime(const Host &host)
{
    std::vector<Child> idle;
    for (int n = 0; n < 4; ++n)
        idle.push_back(Child::Start({BesideThisProgram("hosted_client"), "idle"}, host.socket));
    for (Child &child : idle)
        child.Line();
    usleep(200000); // past every spin
    std::optional<double> before = CpuTime(host.process.pid);
    sleep(10);
    std::optional<double> after = CpuTime(host.process.pid);
    for (Child &child : idle)
        child.End();
    // A thread that ended in between takes its time with it: a negative difference is no
    // measurement.
    if (before && after && *after >= *before)
        return *after - *before;
    return std::nullopt;
}

// Nanoseconds per round trip of a ping-pong between this process and a child of it.
double SocketpairRoundTrip()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    pid_t child = fork();
    if (child == 0) {
        char request[kRequestBytes], reply[kReplyBytes] = {};
        close(ends[0]);
        while (read(ends[1], request, sizeof request) == static_cast<ssize_t>(sizeof request))
            (void)!write(ends[1], reply, sizeof reply);
        _exit(0);
    }
    close(ends[1]);
    char request[kRequestBytes] = {}, reply[kReplyBytes];
    for (int warm = 0; warm < 1000; ++warm)
        if (write(ends[0], request, sizeof request) < 0 || read(ends[0], reply, sizeof reply) < 0)
            break;
    constexpr long kTrips = 50000;
    auto start = Clock::now();
    for (long n = 0; n < kTrips; ++n)
        if (write(ends[0], request, sizeof request) < 0 || read(ends[0], reply, sizeof reply) < 0)
            break;
    double took = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return took / kTrips;
}

// Each client's nanoseconds for kReads reads in each of its `threads`, all started together;
// empty when one fails. With no socket, each client runs on a kernel of its own.
std::vector<double> Reads(const std::string &socket, int clients, int threads = 1)
{
    std::vector<Child> running;
    for (int n = 0; n < clients; ++n)
        running.push_back(Child::Start({BesideThisProgram("hosted_client"), "reads", std::to_string(kReads),
                                        std::to_string(threads)},
                                       socket));
    bool ready = true;
    for (Child &child : running)
        ready = child.Line() == "ready" && ready;
    for (Child &child : running)
        child.Go();
    std::vector<double> took;
    for (Child &child : running) {
        std::string line = child.Line(120000);
        if (!line.empty())
            took.push_back(atof(line.c_str()));
        child.End();
    }
    if (!ready || took.size() != static_cast<size_t>(clients))
        return {};
    return took;
}

std::optional<double> CpuTime(pid_t pid)
{
    double total = 0;
    int threads = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return std::nullopt;
    bool readAll = true;
    while (dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        double onCpu = 0;
        if (stat >> onCpu) {
            total += onCpu;
            ++threads;
        } else if (access((tasks + "/" + entry->d_name).c_str(), F_OK) == 0) {
            readAll = false; // a thread that is still there and says nothing
        }
    }
    closedir(folder);
    if (!readAll || threads == 0)
        return std::nullopt;
    return total;
}

std::string Rate(double perSecond)
{
    char text[64];
    snprintf(text, sizeof text, "%.2f M reads/s", perSecond / 1e6);
    return text;
}

} // namespace

std::vector<TableRow> HostRows()
{
    std::vector<TableRow> rows;
    Host host;
    if (!host.Start()) {
        rows.push_back({"hosted round trip", "host did not start", "", std::nullopt, std::nullopt});
        return rows;
    }
    auto rate = [](const std::vector<double> &took, int readers) {
        return took.empty() ? 0 : readers * kReads / (*std::max_element(took.begin(), took.end()) / 1e9);
    };
    std::vector<double> bare, single, together, ownOne, ownEight;
    for (int run = 0; run < kRuns; ++run) {
        bare.push_back(SocketpairRoundTrip());
        std::vector<double> one = Reads(host.socket, 1);
        if (!one.empty())
            single.push_back(one[0] / kReads);
        if (std::vector<double> eight = Reads(host.socket, kClients); !eight.empty())
            together.push_back(rate(eight, kClients));
        // The same reads on a kernel in the program: what the host's kernel gives as many
        // threads at once, the most that its clients can have together.
        if (std::vector<double> own = Reads("", 1); !own.empty())
            ownOne.push_back(rate(own, 1));
        if (std::vector<double> own = Reads("", 1, kClients); !own.empty())
            ownEight.push_back(rate(own, kClients));
    }
    const double bareTrip = Median(bare), hostedTrip = Median(single);
    rows.push_back({"hosted Zarn_ReadDigitalPort round trip", Duration(hostedTrip),
                    "socketpair ping-pong of its bytes between two processes, " + Duration(bareTrip),
                    hostedTrip > 0 && bareTrip > 0 ? std::optional(hostedTrip / bareTrip) : std::nullopt, 0.25});
    const double oneRate = hostedTrip > 0 ? 1e9 / hostedTrip : 0, eightRate = Median(together);
    rows.push_back({"hosted round trips, 8 client processes at once", Rate(eightRate),
                    "8x one client's rate, " + Rate(kClients * oneRate),
                    oneRate > 0 && eightRate > 0 ? std::optional(eightRate / (kClients * oneRate)) : std::nullopt, 0.5,
                    true});
    const double ownOneRate = Median(ownOne), ownEightRate = Median(ownEight);
    rows.push_back({"the same, 8 threads of one program on a kernel of its own", Rate(ownEightRate),
                    "8x one thread's rate, " + Rate(kClients * ownOneRate),
                    ownOneRate > 0 && ownEightRate > 0 ? std::optional(ownEightRate / (kClients * ownOneRate))
                                                       : std::nullopt,
                    std::nullopt});

    // An idle host, without a debug log and with one (whose writer is a thread of the host's).
    TableRow idleRow{"idle host with 4 idle clients, CPU time over 10 s", "not measured", "a budget of 10 ms",
                     std::nullopt, 1.0};
    if (std::optional<double> took = IdleCpuTime(host)) {
        idleRow.measured = Duration(*took);
        idleRow.ratio = *took / 10e6;
    }
    rows.push_back(idleRow);
    Host logged;
    TableRow loggedRow{"the same, the host's debug output to a file (NTSIM_DBGLOG)", "not measured",
                       "a budget of 10 ms", std::nullopt, 1.0};
    if (logged.Start(true)) {
        if (std::optional<double> took = IdleCpuTime(logged)) {
            loggedRow.measured = Duration(*took);
            loggedRow.ratio = *took / 10e6;
        }
    }
    rows.push_back(loggedRow);

    // Start to ready beside the whole of `ntsim boot`.
    std::vector<double> up, boot;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        {
            Host another;
            if (another.Start())
                up.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
        start = Clock::now();
        Child booting = Child::Start({BesideThisProgram("ntsim"), "boot"}, "");
        if (booting.End() == 0)
            boot.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    rows.push_back({"host start to ready", Duration(Median(up)), "ntsim boot, " + Duration(Median(boot)),
                    Median(boot) > 0 ? std::optional(Median(up) / Median(boot)) : std::nullopt, std::nullopt});
    return rows;
}

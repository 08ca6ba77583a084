// The hosted kernel. A program's read round trip through a host, with the host and the program
// each on a core of its own, beside the floor of any hand-over between two processes: a bare spin
// ping-pong of the same bytes through shared memory between the same two cores (and, as context,
// a sleeping socketpair ping-pong). Eight programs at once beside eight times one, with the host's
// texts dropped and kept, on all the cores and on six; eight threads of one program on its own
// kernel the same way; the CPU time of an isolated request on each side, beside a bare futex
// hand-over of the same bytes between two processes; an idle host's CPU time.
// Each measurement is taken in turns with its baseline, several times.
#include "beside_this_program.h"
#include "cpu_time.h"
#include "spawn_environment.h"
#include "table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr long kReads = 200000;
constexpr int kClients = 8;
// The bytes of a read request and of its reply in the host's request area.
constexpr size_t kRequestBytes = 32 + 2;
constexpr size_t kReplyBytes = 16 + 2;

// Runs `run` with this thread allowed on `cores` alone (all of them when empty), so that the
// processes it starts and the threads they start are held to them as well.
template <typename Run>
auto OnCores(const std::vector<int> &cores, Run &&run)
{
    cpu_set_t before, chosen;
    CPU_ZERO(&chosen);
    for (int core : cores)
        CPU_SET(core, &chosen);
    const bool pinned = !cores.empty() && sched_getaffinity(0, sizeof before, &before) == 0 &&
                        sched_setaffinity(0, sizeof chosen, &chosen) == 0;
    auto result = run();
    if (pinned)
        sched_setaffinity(0, sizeof before, &before);
    return result;
}

// A child with standard input and output through pipes and standard error discarded, held to
// `cores` when some are named.
struct Child {
    pid_t pid = -1;
    int in = -1;  // its standard input
    int out = -1; // its standard output

    static Child Start(const std::vector<std::string> &argv, const std::string &host,
                       const std::string &debugLog = "", const std::vector<int> &cores = {})
    {
        return OnCores(cores, [&] { return StartHere(argv, host, debugLog); });
    }

    static Child StartHere(const std::vector<std::string> &argv, const std::string &host, const std::string &debugLog)
    {
        Child child;
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return child;
        ntsim::SpawnEnvironment environment;
        environment.Unset("NTSIM_HOST").Unset("NTSIM_DBGLOG");
        if (!host.empty())
            environment.Set("NTSIM_HOST", host);
        if (!debugLog.empty())
            environment.Set("NTSIM_DBGLOG", debugLog);
        ntsim::SpawnArguments arguments(argv);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&child.pid, arguments.Program(), &actions, nullptr, arguments.Argv(), environment.Envp()) != 0)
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
    bool Start(bool logged = false, const std::vector<int> &cores = {})
    {
        char pattern[] = "/tmp/ntsim-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return false;
        dir = pattern;
        socket = dir + "/host.sock";
        if (logged)
            debugLog = dir + "/debug.log";
        process = Child::Start({ntsim::BesideThisProgram("ntsim"), "up", "--socket", socket}, "", debugLog, cores);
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

// The host's CPU time over 10 s while four programs hold a board open and ask nothing.
std::optional<double> IdleCpuTime(const Host &host)
{
    std::vector<Child> idle;
    for (int n = 0; n < 4; ++n)
        idle.push_back(Child::Start({ntsim::BesideThisProgram("hosted_client"), "idle"}, host.socket));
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

// Nanoseconds per round trip of the floor of every hand-over through shared memory: this process
// on `here` and a child of it on `there` spin on a word each, and each side copies the other's
// bytes as a request and its reply are copied.
double SpinRoundTrip(int here, int there)
{
    struct alignas(64) Side {
        std::atomic<uint32_t> sequence;
        unsigned char bytes[kRequestBytes];
    };
    struct Area {
        Side request, reply;
    };
    void *memory = mmap(nullptr, sizeof(Area), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 0;
    Area *area = new (memory) Area{};
    constexpr uint32_t kTrips = 200000, kWarm = 10000;
    const pid_t child = fork();
    if (child == 0) {
        OnCores({there}, [area] {
            unsigned char request[kRequestBytes];
            for (uint32_t trip = 1; trip <= kWarm + kTrips; ++trip) {
                while (area->request.sequence.load(std::memory_order_acquire) != trip)
                    __builtin_ia32_pause();
                memcpy(request, area->request.bytes, kRequestBytes);
                memcpy(area->reply.bytes, request, kReplyBytes);
                area->reply.sequence.store(trip, std::memory_order_release);
            }
            return 0;
        });
        _exit(0);
    }
    double took = 0;
    OnCores({here}, [&] {
        unsigned char request[kRequestBytes] = {}, reply[kReplyBytes];
        Clock::time_point start;
        for (uint32_t trip = 1; trip <= kWarm + kTrips; ++trip) {
            if (trip == kWarm + 1)
                start = Clock::now();
            memcpy(area->request.bytes, request, kRequestBytes);
            area->request.sequence.store(trip, std::memory_order_release);
            while (area->reply.sequence.load(std::memory_order_acquire) != trip)
                __builtin_ia32_pause();
            memcpy(reply, area->reply.bytes, kReplyBytes);
        }
        took = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        return 0;
    });
    waitpid(child, nullptr, 0);
    munmap(memory, sizeof(Area));
    return took / kTrips;
}

// Each client's nanoseconds for kReads reads in each of its `threads`, all started together;
// empty when one fails. With no socket, each client runs on a kernel of its own.
// `debugLog` names the clients' own debug log (on a kernel of their own), `cores` holds them.
std::vector<double> Reads(const std::string &socket, int clients, int threads = 1, long reads = kReads,
                          const std::string &debugLog = "", const std::vector<int> &cores = {})
{
    std::vector<Child> running;
    for (int n = 0; n < clients; ++n)
        running.push_back(Child::Start({ntsim::BesideThisProgram("hosted_client"), "reads", std::to_string(reads),
                                        std::to_string(threads)},
                                       socket, debugLog, cores));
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

// The CPU time of one isolated request on each side, host and client, in nanoseconds: a program
// that reads once a millisecond.
std::optional<std::pair<double, double>> IsolatedRequestCpu(const Host &host)
{
    constexpr long kPolls = 300;
    Child client = Child::Start({ntsim::BesideThisProgram("hosted_client"), "poll", std::to_string(kPolls), "1000"},
                                host.socket);
    if (client.Line() != "ready")
        return std::nullopt;
    std::optional<double> before = CpuTime(host.process.pid);
    client.Go();
    const std::string spent = client.Line();
    std::optional<double> after = CpuTime(host.process.pid);
    client.End();
    if (spent.empty() || !before || !after || *after < *before)
        return std::nullopt;
    // The host was idle for the half of the run in which the client only slept.
    return std::pair((*after - *before) / kPolls, atof(spent.c_str()) / kPolls);
}

double ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e9 + now.tv_nsec;
}

// The floor under an isolated hosted request: the CPU time, in nanoseconds, that each side of a
// bare futex hand-over of the same bytes costs when this process asks a child of it once a
// millisecond (this side less what its sleeps alone cost, as the polling program counts).
std::optional<std::pair<double, double>> FutexHandOverCpu()
{
    constexpr uint32_t kPolls = 300;
    struct Area {
        alignas(64) std::atomic<uint32_t> request;
        unsigned char requestBytes[kRequestBytes];
        alignas(64) std::atomic<uint32_t> reply;
        unsigned char replyBytes[kReplyBytes];
    };
    void *memory = mmap(nullptr, sizeof(Area), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return std::nullopt;
    Area *area = new (memory) Area{};
    auto futex = [](std::atomic<uint32_t> &word, int operation, uint32_t value) {
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), operation, value, nullptr, nullptr, 0);
    };
    auto await = [&](std::atomic<uint32_t> &word, uint32_t seen) {
        while (word.load() == seen)
            futex(word, FUTEX_WAIT, seen);
    };
    // Request 1 warms both sides up; kPolls are measured; the one after them ends the child.
    const pid_t child = fork();
    if (child == 0) {
        unsigned char request[kRequestBytes];
        for (uint32_t seen = 0;;) {
            await(area->request, seen);
            seen = area->request.load();
            if (seen > kPolls + 1)
                _exit(0);
            memcpy(request, area->requestBytes, kRequestBytes);
            memcpy(area->replyBytes, request, kReplyBytes);
            area->reply.store(seen);
            futex(area->reply, FUTEX_WAKE, 1);
        }
    }
    unsigned char request[kRequestBytes] = {}, reply[kReplyBytes];
    auto ask = [&](uint32_t number) {
        memcpy(area->requestBytes, request, kRequestBytes);
        area->request.store(number);
        futex(area->request, FUTEX_WAKE, 1);
        await(area->reply, number - 1);
        memcpy(reply, area->replyBytes, kReplyBytes);
    };
    auto periods = [&](bool asking) {
        const double before = ThreadCpuNanoseconds();
        auto due = Clock::now();
        for (uint32_t n = 0; n < kPolls; ++n) {
            due += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(due);
            if (asking)
                ask(n + 2);
        }
        return ThreadCpuNanoseconds() - before;
    };
    ask(1);
    const std::optional<double> childBefore = CpuTime(child);
    const double sleeping = periods(false);
    const double asking = periods(true);
    const std::optional<double> childAfter = CpuTime(child);
    area->request.store(kPolls + 2);
    futex(area->request, FUTEX_WAKE, 1);
    waitpid(child, nullptr, 0);
    munmap(memory, sizeof(Area));
    if (!childBefore || !childAfter || *childAfter < *childBefore)
        return std::nullopt;
    return std::pair((*childAfter - *childBefore) / kPolls, (asking - sleeping) / kPolls);
}

std::string Rate(double perSecond)
{
    char text[64];
    snprintf(text, sizeof text, "%.2f M reads/s", perSecond / 1e6);
    return text;
}

} // namespace

namespace {

std::optional<double> Ratio(double measured, double baseline)
{
    return measured > 0 && baseline > 0 ? std::optional(measured / baseline) : std::nullopt;
}

// The rate of readers that each read `reads` times, by the slowest of them.
double RateOf(const std::vector<double> &took, int readers, long reads = kReads)
{
    return took.empty() ? 0 : readers * reads / (*std::max_element(took.begin(), took.end()) / 1e9);
}

std::string Rates(const Spread &spread)
{
    return Spelled(spread, [](double perSecond) { return Rate(perSecond); });
}

// One client alone, then eight at once, on `host`, `runs` times in turns; the rows compare eight
// with eight times one.
struct ManyClients {
    std::vector<double> one, eight; // reads a second

    void Run(const Host &host, long reads = kReads, const std::vector<int> &cores = {})
    {
        if (std::vector<double> took = Reads(host.socket, 1, 1, reads, "", cores); !took.empty())
            one.push_back(RateOf(took, 1, reads));
        if (std::vector<double> took = Reads(host.socket, kClients, 1, reads, "", cores); !took.empty())
            eight.push_back(RateOf(took, kClients, reads));
    }
};

// One thread, then eight threads of one program, on a kernel of its own, with its texts dropped
// (nobody reads them) or kept (`debugLog`).
struct ManyThreads {
    std::vector<double> one, eight;

    void Run(const std::string &debugLog)
    {
        if (std::vector<double> took = Reads("", 1, 1, kReads, debugLog); !took.empty())
            one.push_back(RateOf(took, 1));
        if (std::vector<double> took = Reads("", 1, kClients, kReads, debugLog); !took.empty())
            eight.push_back(RateOf(took, kClients));
    }
};

TableRow EightAgainstOne(const char *title, const char *each, const std::vector<double> &one,
                         const std::vector<double> &eight, std::optional<double> goal)
{
    const Spread oneRate = SpreadOf(one), eightRate = SpreadOf(eight);
    return {title, Rates(eightRate), std::string("8x ") + each + ", " + Rate(kClients * oneRate.median),
            Ratio(eightRate.median, kClients * oneRate.median), goal, true};
}

} // namespace

std::vector<TableRow> HostRows()
{
    std::vector<TableRow> rows;
    const std::vector<int> pair = LastCores(2), six = LastCores(6);
    Host host, logged, pinned, onSix;
    if (!host.Start() || !logged.Start(true) || (pair.size() == 2 && !pinned.Start(false, {pair[1]})) ||
        (six.size() == 6 && !onSix.Start(false, six))) {
        rows.push_back({"hosted round trip", "host did not start", "", std::nullopt, std::nullopt});
        return rows;
    }
    fprintf(stderr, "zarn_bench: hosted round trips, %d runs of each in turns...\n", kRuns);
    std::vector<double> spin, pinnedTrip, bare, single;
    ManyClients dropped, kept, crowded;
    ManyThreads ownDropped, ownKept;
    const std::string ownLog = host.dir + "/own.log";
    for (int run = 0; run < kRuns; ++run) {
        if (pair.size() == 2) {
            spin.push_back(SpinRoundTrip(pair[0], pair[1]));
            if (std::vector<double> one = Reads(pinned.socket, 1, 1, kReads, "", {pair[0]}); !one.empty())
                pinnedTrip.push_back(one[0] / kReads);
        }
        bare.push_back(SocketpairRoundTrip());
        if (std::vector<double> one = Reads(host.socket, 1); !one.empty())
            single.push_back(one[0] / kReads);
        dropped.Run(host);
        kept.Run(logged);
        // More clients than cores, host and all: the reads must share them, never collapse.
        if (six.size() == 6)
            crowded.Run(onSix, kReads / 4, six);
        // The same reads on a kernel in the program: what the kernel gives as many threads at
        // once, the most that a host's clients can have together.
        ownDropped.Run("");
        ownKept.Run(ownLog);
        unlink(ownLog.c_str());
    }
    const Spread spinTrip = SpreadOf(spin), hostedPinned = SpreadOf(pinnedTrip);
    rows.push_back({"hosted Zarn_ReadDigitalPort round trip, host and program on a core each",
                    pair.size() == 2 ? Spelled(hostedPinned) : "fewer than 2 cores",
                    "bare spin ping-pong of its bytes between the same 2 cores (" +
                        (pair.size() == 2 ? std::to_string(pair[0]) + "," + std::to_string(pair[1]) : "-") + "), " +
                        Duration(spinTrip.median),
                    Ratio(hostedPinned.median, spinTrip.median), 1.5});
    const Spread bareTrip = SpreadOf(bare), hostedTrip = SpreadOf(single);
    rows.push_back({"the same, unpinned", Spelled(hostedTrip),
                    "socketpair ping-pong of its bytes, sleeping, " + Duration(bareTrip.median),
                    Ratio(hostedTrip.median, bareTrip.median), std::nullopt});
    rows.push_back(EightAgainstOne("hosted round trips, 8 client processes at once, the host's texts dropped",
                                   "one client's rate", dropped.one, dropped.eight, 0.5));
    rows.push_back(EightAgainstOne("the same, the host's texts kept (NTSIM_DBGLOG)", "one client's rate", kept.one,
                                   kept.eight, std::nullopt));
    {
        // No run may collapse: the slowest run of eight against one client alone on the same cores.
        const Spread eight = SpreadOf(crowded.eight), one = SpreadOf(crowded.one);
        rows.push_back({"8 hosted clients and the host on " + (six.size() == 6 ? CoresNamed(six) : "6 cores") +
                            ", the slowest run",
                        six.size() == 6 ? Rate(eight.min) + " (median " + Rate(eight.median) + ")" : "fewer than 6 cores",
                        "one client alone on them, " + Rate(one.median), Ratio(eight.min, one.median), 1.0, true});
    }
    rows.push_back(EightAgainstOne("8 threads of one program on a kernel of its own, texts dropped",
                                   "one thread's rate", ownDropped.one, ownDropped.eight, std::nullopt));
    rows.push_back(EightAgainstOne("the same, texts kept (NTSIM_DBGLOG to a file)", "one thread's rate", ownKept.one,
                                   ownKept.eight, std::nullopt));

    // A program that asks once a millisecond: what each side spends on a request, spins and all,
    // in turns with the bare futex hand-over under it.
    std::vector<double> hostSpent, programSpent, answererSpent, askerSpent;
    for (int run = 0; run < 3; ++run) {
        if (auto spent = IsolatedRequestCpu(host)) {
            hostSpent.push_back(spent->first);
            programSpent.push_back(spent->second);
        }
        if (auto spent = FutexHandOverCpu()) {
            answererSpent.push_back(spent->first);
            askerSpent.push_back(spent->second);
        }
    }
    TableRow isolated{"CPU of an isolated hosted request (a read every 1 ms), host + program", "not measured",
                      "a budget of 5 us + 5 us", std::nullopt, 1.0};
    TableRow handOver{"the same against a bare futex hand-over of its bytes between two processes", "not measured",
                      "not measured", std::nullopt, std::nullopt};
    if (!hostSpent.empty()) {
        const double hostMedian = SpreadOf(hostSpent).median, programMedian = SpreadOf(programSpent).median;
        isolated.measured = Duration(hostMedian) + " + " + Duration(programMedian);
        isolated.ratio = std::max(hostMedian, programMedian) / 5e3;
        handOver.measured = Duration(hostMedian + programMedian);
        if (!answererSpent.empty()) {
            const double answerer = SpreadOf(answererSpent).median, asker = SpreadOf(askerSpent).median;
            handOver.baseline = "each side's CPU, " + Duration(answerer) + " + " + Duration(asker);
            handOver.ratio = Ratio(hostMedian + programMedian, answerer + asker);
        }
    }
    rows.push_back(isolated);
    rows.push_back(handOver);

    // An idle host, without a debug log and with one (whose writer is a thread of the host's).
    TableRow idleRow{"idle host with 4 idle clients, CPU time over 10 s", "not measured", "a budget of 10 ms",
                     std::nullopt, 1.0};
    if (std::optional<double> took = IdleCpuTime(host)) {
        idleRow.measured = Duration(*took);
        idleRow.ratio = *took / 10e6;
    }
    rows.push_back(idleRow);
    TableRow loggedRow{"the same, the host's debug output to a file (NTSIM_DBGLOG)", "not measured",
                       "a budget of 10 ms", std::nullopt, 1.0};
    if (std::optional<double> took = IdleCpuTime(logged)) {
        loggedRow.measured = Duration(*took);
        loggedRow.ratio = *took / 10e6;
    }
    rows.push_back(loggedRow);
    return rows;
}

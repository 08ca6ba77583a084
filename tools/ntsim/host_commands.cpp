#include "host_commands.h"

#include "boot_command.h"
#include "spawn_environment.h"

#include <ntsim/clock.h>
#include <ntsim/host.h>
#include <ntsim/host_server.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>


namespace ntsim::tool {
namespace {

// `run` exits with its command's status; this one only when there is no command to run.
constexpr int kRunHostNotSetUp = 2;

host::Server *g_server = nullptr;
std::atomic<pid_t> g_command{0};

void StopOnSignal(int)
{
    if (g_server != nullptr)
        g_server->RequestStop();
}

void PassOnSignal(int signal)
{
    pid_t command = g_command.load();
    if (command > 0)
        kill(command, signal);
}

void Handle(std::initializer_list<int> signals, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : signals)
        sigaction(signal, &action, nullptr);
}

std::optional<MachineConfig> ChooseMachine(const std::string &machineFile)
{
    std::string error;
    std::optional<MachineConfig> config;
    if (!machineFile.empty()) {
        config = LoadMachineFile(machineFile, error);
        if (!config)
            fprintf(stderr, "ntsim: --machine %s\n", error.c_str());
    } else {
        config = MachineConfigFromEnvironment(error);
        if (!config)
            fprintf(stderr, "ntsim: NTSIM_MACHINE=%s\n", error.c_str());
    }
    return config;
}

// A booted kernel served on a bound socket, stopped in the platform's order.
class Host {
public:
    // Binds the socket and boots the machine; false (having said why) when either fails.
    bool Start(const std::string &socketPath, const MachineConfig &config)
    {
        std::string error;
        switch (server_.Bind(socketPath, error)) {
        case host::Server::BindResult::Live:
            fprintf(stderr, "ntsim: a host already serves %s\n", socketPath.c_str());
            return false;
        case host::Server::BindResult::Failed:
            fprintf(stderr, "ntsim: %s: %s\n", socketPath.c_str(), error.c_str());
            return false;
        case host::Server::BindResult::Bound:
            break;
        }
        boot_ = kernel::Boot(config);
        if (!Loaded()) {
            fprintf(stderr, "ntsim: load: failed with status %" PRIx32 "\n", static_cast<uint32_t>(boot_.status));
            for (const std::string &line : boot_.leftBehind.Describe())
                fprintf(stderr, "ntsim: load: left behind: %s\n", line.c_str());
        }
        return true;
    }

    host::Server &Server() { return server_; }
    bool Loaded() const { return NT_SUCCESS(boot_.status); }

    // New opens refused, requests in progress finished, the files still open closed, the
    // drivers unloaded; the report goes to whoever asked for the stop as well.
    int Stop(std::string &report)
    {
        server_.EndSessions();
        kernel::Leftovers unloaded = kernel::Shutdown();
        report = LeftoversReport("unload", unloaded);
        int status = ExitStatus(boot_, unloaded);
        server_.ReportStopped(static_cast<uint32_t>(status), report);
        return status;
    }

private:
    host::Server server_;
    kernel::BootResult boot_;
};

std::string ChooseSocket(const std::string &option, bool &isDefault)
{
    isDefault = option.empty();
    return isDefault ? host::DefaultSocketPath() : option;
}

bool PrepareFolder(const std::string &socketPath, bool isDefault)
{
    std::string error;
    if (isDefault && !host::PrepareDefaultFolder(socketPath, error)) {
        fprintf(stderr, "ntsim: %s\n", error.c_str());
        return false;
    }
    return true;
}

void WritePidFile(const std::string &path)
{
    std::ofstream(path) << getpid() << "\n";
}

void RemovePidFile(const std::string &path)
{
    std::ifstream in(path);
    pid_t written = 0;
    if (in >> written && written == getpid())
        unlink(path.c_str());
}

// The detached host's first moments: its parent waits on `ready` for one line, "ok" or an
// exit status, and says the rest.
int Detach(int &ready, pid_t &child)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fprintf(stderr, "ntsim: pipe: %s\n", strerror(errno));
        return kFailed;
    }
    fflush(stdout);
    child = fork();
    if (child < 0) {
        fprintf(stderr, "ntsim: fork: %s\n", strerror(errno));
        return kFailed;
    }
    if (child == 0) {
        close(ends[0]);
        ready = ends[1];
        setsid();
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO); // a shell's $(...) ends at the parent's exit, not the host's
        close(null);
        return -1;
    }
    close(ends[1]);
    char answer[16] = {};
    ssize_t got = read(ends[0], answer, sizeof answer - 1);
    close(ends[0]);
    if (got <= 0) {
        int status = 0;
        waitpid(child, &status, 0);
        fprintf(stderr, "ntsim: the host ended before it was ready\n");
        return kFailed;
    }
    if (strncmp(answer, "ok", 2) != 0) {
        waitpid(child, nullptr, 0);
        return atoi(answer);
    }
    return 0;
}

void TellParent(int &ready, const char *text)
{
    if (ready < 0)
        return;
    (void)!write(ready, text, strlen(text));
    close(ready);
    ready = -1;
}

// What a shell evaluates to use a detached host, as agents of a login session print it: the
// variable set and exported, so that every program started from the shell reaches the host.
std::string ShellLines(const std::string &socketPath)
{
    std::string quoted = "'";
    bool plain = !socketPath.empty();
    for (char c : socketPath) {
        plain = plain && (isalnum(static_cast<unsigned char>(c)) || strchr("/._-+:@%,", c) != nullptr);
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    return "NTSIM_HOST=" + (plain ? socketPath : quoted) + "; export NTSIM_HOST;\n";
}

// The detached host's parent says the shell's lines; a host whose lines cannot be said is of no
// use to anyone and is stopped, so that nothing runs that nobody knows of.
int AnnounceDetached(pid_t host, const std::string &socketPath)
{
    signal(SIGPIPE, SIG_IGN);
    std::string lines = ShellLines(socketPath);
    bool said = fwrite(lines.data(), 1, lines.size(), stdout) == lines.size();
    said = fflush(stdout) == 0 && said;
    if (said)
        return kDone;
    int error = errno;
    kill(host, SIGTERM);
    while (waitpid(host, nullptr, 0) < 0 && errno == EINTR) {
    }
    fprintf(stderr, "ntsim: standard output: %s: the host is stopped\n", strerror(error));
    return kFailed;
}

// The host's clock is its own, whatever NTSIM_HOST or NTSIM_CLOCK say in its environment.
void ChooseClock(const HostSettings &settings)
{
    if (settings.clock == "virtual")
        clock::UseVirtual();
    else
        clock::UseReal();
}

} // namespace

int RunUp(const HostSettings &settings)
{
    bool isDefault = false;
    std::string socketPath = ChooseSocket(settings.socketPath, isDefault);
    if (!PrepareFolder(socketPath, isDefault))
        return kSetting;
    std::optional<MachineConfig> config = ChooseMachine(settings.machineFile);
    if (!config)
        return kSetting;
    ChooseClock(settings);

    int ready = -1;
    if (settings.detach) {
        pid_t child = -1;
        int parentStatus = Detach(ready, child);
        if (parentStatus >= 0)
            return parentStatus == 0 ? AnnounceDetached(child, socketPath) : parentStatus;
    }
    Host host;
    if (!host.Start(socketPath, *config)) {
        TellParent(ready, std::to_string(kSetting).c_str());
        return kSetting;
    }
    // A host whose drivers did not load serves nobody, with or without --detach: it unloads,
    // reports and exits as `boot` would, and leaves no socket behind.
    if (!host.Loaded()) {
        std::string report;
        int status = host.Stop(report);
        TellParent(ready, std::to_string(status).c_str());
        fputs(report.c_str(), stdout);
        fflush(stdout);
        return status;
    }
    g_server = &host.Server();
    Handle({SIGTERM, SIGINT, SIGHUP}, StopOnSignal);
    signal(SIGPIPE, SIG_IGN);
    const std::string pidFile = host::PidFilePath(socketPath);
    if (settings.detach) {
        WritePidFile(pidFile);
        TellParent(ready, "ok");
    } else {
        printf("NTSIM_HOST=%s\n", socketPath.c_str());
        fflush(stdout);
    }
    host.Server().Serve();
    if (settings.detach)
        RemovePidFile(pidFile); // before anyone hears that the host has stopped
    std::string report;
    int status = host.Stop(report);
    g_server = nullptr;
    fputs(report.c_str(), stdout);
    fflush(stdout);
    return status;
}

int RunDown(const std::string &socketOption, unsigned limitSeconds)
{
    const host::SocketChoice chosen = host::ChooseSocket(socketOption);
    const std::string &socketPath = chosen.path;
    auto failed = [&](const std::string &why, int status) {
        switch (chosen.source) {
        case host::SocketChoice::Source::Option:
            fprintf(stderr, "ntsim: --socket=%s: %s\n", socketPath.c_str(), why.c_str());
            break;
        case host::SocketChoice::Source::Environment:
            fprintf(stderr, "ntsim: NTSIM_HOST=%s: %s\n", socketPath.c_str(), why.c_str());
            break;
        case host::SocketChoice::Source::Default:
            fprintf(stderr, "ntsim: the default socket %s: %s\n", socketPath.c_str(), why.c_str());
            break;
        }
        return status;
    };
    // No host to greet is the setting's fault; a host that goes away while it stops, the host's.
    host::StopOutcome outcome = host::StopHost(socketPath, std::chrono::seconds(limitSeconds));
    if (!outcome.reached)
        return failed(outcome.error, outcome.greeted ? kFailed : kSetting);
    fputs(outcome.report.c_str(), stdout);
    return static_cast<int>(outcome.exitStatus);
}

int RunCommand(const HostSettings &settings, const std::vector<std::string> &command)
{
    std::optional<MachineConfig> config = ChooseMachine(settings.machineFile);
    if (!config)
        return kRunHostNotSetUp;
    ChooseClock(settings);
    const std::string runtime = host::RuntimeFolder();
    std::string pattern = (runtime.empty() ? std::string("/tmp") : runtime) + "/ntsim-run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fprintf(stderr, "ntsim: %s: %s\n", pattern.c_str(), strerror(errno));
        return kRunHostNotSetUp;
    }
    const std::string folder = pattern;
    const std::string socketPath = folder + "/host.sock";
    int exitStatus = kRunHostNotSetUp;
    {
        Host host;
        if (host.Start(socketPath, *config)) {
            g_server = &host.Server();
            signal(SIGPIPE, SIG_IGN);
            SpawnEnvironment environment;
            environment.Set("NTSIM_HOST", socketPath);
            SpawnArguments arguments(command);

            // The command's end stops the host; signals meant for ntsim go to the command.
            Handle({SIGTERM, SIGINT, SIGHUP, SIGQUIT}, PassOnSignal);
            pid_t child = 0;
            int spawned = posix_spawnp(&child, arguments.Program(), nullptr, nullptr, arguments.Argv(),
                                       environment.Envp());
            if (spawned != 0) {
                fprintf(stderr, "ntsim: %s: %s\n", arguments.Program(), strerror(spawned));
                exitStatus = 127;
            } else {
                g_command = child;
                std::thread waiter([&] {
                    int status = 0;
                    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
                    }
                    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    g_command = 0;
                    host.Server().RequestStop();
                });
                host.Server().Serve();
                waiter.join();
            }
            std::string report;
            int hostStatus = host.Stop(report);
            g_server = nullptr;
            if (hostStatus == kLeftovers)
                for (size_t start = 0; start < report.size();) {
                    size_t end = report.find('\n', start);
                    fprintf(stderr, "ntsim: %s\n", report.substr(start, end - start).c_str());
                    start = end + 1;
                }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return exitStatus;
}

} // namespace ntsim::tool

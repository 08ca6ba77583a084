// The outside tools as test scripts use them: 100 set-and-read pairs through one `ntsim shell`
// against the same pairs as 200 processes of `ntsim set` and `ntsim lines`, and how near to its
// schedule the host plays a pulse's edges, read from the trace of `ntsim record`.
#include "table.h"

#include "spawn_environment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPairs = 100;
constexpr int kRounds = 5;
constexpr int kPulses = 20;
constexpr double kPulseMs = 10;

// Runs a program of the platform to its end, its standard input and output from and to files
// (/dev/null when none is named), its errors dropped; its exit status.
int RunToEnd(const std::vector<std::string> &argv, const std::string &input = "/dev/null",
             const std::string &output = "/dev/null")
{
    ntsim::SpawnEnvironment environment;
    environment.UnsetStartingWith("NTSIM_");
    ntsim::SpawnArguments arguments(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, arguments.Program(), &actions, nullptr, arguments.Argv(), environment.Envp()) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

std::string Contents(const std::string &file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The widths of a line's low pulses in a trace, in microseconds.
std::vector<double> LowPulses(const std::string &trace, const std::string &name)
{
    std::string code;
    std::istringstream lines(trace);
    std::vector<double> widths;
    uint64_t time = 0, fell = 0;
    bool low = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("$var wire 1 ", 0) == 0 && line.find(" " + name + " $end") != std::string::npos)
            code = line.substr(12, line.find(' ', 12) - 12);
        else if (!line.empty() && line[0] == '#')
            time = std::strtoull(line.c_str() + 1, nullptr, 10);
        else if (!code.empty() && (line == "0" + code || line == "1" + code)) {
            if (line[0] == '0') {
                fell = time;
                low = true;
            } else if (low) {
                widths.push_back(static_cast<double>(time - fell));
                low = false;
            }
        }
    }
    return widths;
}

} // namespace

std::vector<TableRow> ToolRows()
{
    std::vector<TableRow> rows;
    char folder[] = "/tmp/ntsim-tools-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return rows;
    const std::string ntsim = NTSIM_PROGRAM, dir = folder, socket = dir + "/host.sock";
    if (RunToEnd({ntsim, "up", "--detach", "--socket", socket}) != 0)
        return rows;
    std::vector<double> shellTimes, processTimes;
    for (int round = 0; round < kRounds; ++round) {
        std::string commands;
        for (int pair = 0; pair < kPairs; ++pair)
            commands += "set B=" + std::to_string(pair % 256) + "\nlines B\n";
        std::ofstream(dir + "/commands") << commands;
        auto began = Clock::now();
        RunToEnd({ntsim, "shell", "--socket", socket}, dir + "/commands", dir + "/answers");
        shellTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count());

        began = Clock::now();
        for (int pair = 0; pair < kPairs; ++pair) {
            RunToEnd({ntsim, "set", "--socket", socket, "B=" + std::to_string(pair % 256)});
            RunToEnd({ntsim, "lines", "--socket", socket, "--board", "0"});
        }
        processTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count());
    }
    const double shell = Median(shellTimes), processes = Median(processTimes);
    rows.push_back({"ntsim shell, 100 set+read pairs (its start included)", Duration(shell),
                    "200 ntsim processes doing the same, " + Duration(processes), shell / processes, std::nullopt});

    // The pulses' widths as the host's trace has them.
    const std::string trace = dir + "/pulses.vcd";
    pid_t record = -1;
    {
        ntsim::SpawnEnvironment environment;
        ntsim::SpawnArguments arguments({ntsim, "record", "--socket", socket, "--vcd", trace});
        posix_spawn(&record, arguments.Program(), nullptr, nullptr, arguments.Argv(), environment.Envp());
    }
    for (int attempt = 0; attempt < 300 && Contents(trace).find("$enddefinitions") == std::string::npos; ++attempt)
        usleep(10000);
    for (int pulse = 0; pulse < kPulses; ++pulse)
        RunToEnd({ntsim, "pulse", "--socket", socket, "B0=0", "--for", std::to_string(static_cast<int>(kPulseMs)) + "ms"});
    kill(record, SIGINT);
    waitpid(record, nullptr, 0);
    const std::string text = Contents(trace);
    std::vector<double> errors;
    for (double width : LowPulses(text, "board0_B0"))
        errors.push_back(std::fabs(width - kPulseMs * 1000) * 1000);
    if (!errors.empty()) {
        const double worst = *std::max_element(errors.begin(), errors.end());
        rows.push_back({"a 10 ms pulse's second edge off its schedule, median of 20", Duration(Median(errors)),
                        "a budget of 1 ms", Median(errors) / 1e6, 1.0});
        rows.push_back({"the same, worst of 20", Duration(worst), "a budget of 1 ms", worst / 1e6, 1.0});
    }
    RunToEnd({ntsim, "down", "--socket", socket});
    for (const char *file : {"/pulses.vcd", "/commands", "/answers"})
        unlink((dir + file).c_str());
    rmdir(folder);
    return rows;
}

// How the tests run programs as a user runs them: to their end, with what they print and their
// exit status; and a host of `ntsim up` for them to talk to.
#pragma once

#include "processes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ntsim::test {

// Variables added to the environment; nullopt takes one out.
using Environment = std::map<std::string, std::optional<std::string>>;

struct Outcome {
    int status; // the exit status; 128 + N when signal N ended the program
    std::string out;
    std::string err;
};

// `commandLine` run by the shell from `folder`, with `input` on standard input; what it prints
// passes through files in `folder`.
Outcome RunShell(const fs::path &folder, const std::string &commandLine, const std::string &input = "");

// Waits until `file` holds `part` (what a program says once it is ready); false after 20 s.
bool AwaitText(const fs::path &file, const std::string &part);

// `argv` run to its end with `environment` over this process's own; standard error goes to
// `errFile` (appended) as well.
Outcome RunToEnd(const std::vector<std::string> &argv, const Environment &environment, const fs::path &errFile);

// A host that `ntsim up --socket FOLDER/host.sock OPTIONS` started, with the platform's settings
// taken out and `environment` added; stopped by SIGTERM unless a test stopped it first.
class UpHost {
public:
    UpHost(const std::string &ntsim, const fs::path &folder, const Environment &environment = {},
           const std::vector<std::string> &options = {});
    ~UpHost();
    UpHost(const UpHost &) = delete;

    // The line it printed when ready: "NTSIM_HOST=<socket>", or "" when none came.
    const std::string &ReadyLine() const { return readyLine_; }
    const std::string &Socket() const { return socket_; }
    // What a program needs to be the host's client (and to keep its debug output in memory).
    Environment Clients() const { return {{"NTSIM_HOST", socket_}, {"NTSIM_DBGLOG", std::nullopt}}; }
    std::string Errors() const { return ReadWholeFile(errFile_); }

    // SIGTERM, then what it printed after ready and its exit status; later calls give the same.
    const Outcome &Stop();
    // The same for a host that something else stops (`ntsim down`).
    const Outcome &Ended();
    Process &Program() { return *process_; }

private:
    fs::path errFile_;
    std::string socket_;
    std::unique_ptr<Process> process_;
    std::string readyLine_;
    std::optional<Outcome> stopped_;
};

} // namespace ntsim::test

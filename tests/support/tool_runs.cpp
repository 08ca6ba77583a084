/*
 * Runs programs for the tests and gathers status, output and errors into an Outcome. RunShell goes
 * through the shell and files, while RunToEnd and UpHost read a Process's pipe to its end and then
 * wait. UpHost keeps its first Outcome, so Stop, Ended and the destructor can follow one another
 * in any order.
 */
#include "tool_runs.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>

namespace ntsim::test {

bool AwaitText(const fs::path &file, const std::string &part)
{
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (ReadWholeFile(file).find(part) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

Outcome RunShell(const fs::path &folder, const std::string &commandLine, const std::string &input)
{
    const fs::path in = folder / "run.in", out = folder / "run.out", err = folder / "run.err";
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the shell opens it.
    std::ofstream(in) << input;
    std::string command = "cd '" + folder.string() + "' && " + commandLine + " <'" + in.string() + "' >'" +
                          out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {exitStatus, ReadWholeFile(out), ReadWholeFile(err)};
}

Outcome RunToEnd(const std::vector<std::string> &argv, const Environment &environment, const fs::path &errFile)
{
    // Only what this run writes, though the file may hold earlier runs' errors.
    const auto before = fs::exists(errFile) ? fs::file_size(errFile) : 0;
    Process process(argv, environment, errFile);
    // Output is drained before the wait: a program blocked on a full pipe would never end.
    std::string out = process.RestOfOutput();
    int status = process.Wait();
    // With 120 bytes there before, the text starts at offset 120, this run's first byte.
    return {status, out, ReadWholeFile(errFile).substr(before)};
}

UpHost::UpHost(const std::string &ntsim, const fs::path &folder, const Environment &environment,
               const std::vector<std::string> &options)
    : errFile_(folder / "host.err"), socket_((folder / "host.sock").string())
{
    Environment settings{{"NTSIM_MACHINE", std::nullopt}, {"NTSIM_DBGLOG", std::nullopt}, {"NTSIM_HOST", std::nullopt}};
    // Assigned after the removals, so a test can put a platform setting back.
    for (const auto &[name, value] : environment)
        settings[name] = value;
    std::vector<std::string> argv{ntsim, "up", "--socket", socket_};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<Process>(argv, settings, errFile_);
    readyLine_ = process_->Line();
}

UpHost::~UpHost() { Stop(); }

const Outcome &UpHost::Stop()
{
    // Once an outcome is kept, no signal goes out: the pid may be reaped and reused.
    if (!stopped_)
        process_->Signal(SIGTERM);
    return Ended();
}

const Outcome &UpHost::Ended()
{
    if (!stopped_) {
        std::string out = process_->RestOfOutput();
        int status = process_->Wait();
        // A status of -1 from a wait that ran out is kept too.
        stopped_ = Outcome{status, out, Errors()};
    }
    return *stopped_;
}

} // namespace ntsim::test

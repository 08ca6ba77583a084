// `ntsim up` and its clients as a user runs them, each program bounded and ended by its pid.
#pragma once

#include "processes.h"

using Environment = std::map<std::string, std::optional<std::string>>;

class NtsimHost : public ScratchFolderTest {
protected:
    void TearDown() override { processes_.clear(); }

    // A program with the platform's settings of this test: the debug log in the scratch folder.
    Process &Start(const std::vector<std::string> &argv, const std::string &name, Environment environment = {})
    {
        environment.try_emplace("NTSIM_DBGLOG", (dir_ / "debug.log").string());
        environment.try_emplace("NTSIM_MACHINE", std::nullopt);
        environment.try_emplace("NTSIM_HOST", std::nullopt);
        processes_.push_back(std::make_unique<Process>(argv, environment, dir_ / (name + ".err")));
        return *processes_.back();
    }

    // `ntsim up` on the test's socket, once it says that it is ready.
    Process &Up(const std::string &name = "host", const std::vector<std::string> &options = {})
    {
        std::vector<std::string> argv = {NTSIM_PROGRAM, "up", "--socket", socket_};
        argv.insert(argv.end(), options.begin(), options.end());
        Process &host = Start(argv, name);
        EXPECT_EQ(host.Line(), "NTSIM_HOST=" + socket_) << Errors(name);
        return host;
    }

    Process &Client(const std::vector<std::string> &steps, const std::string &name = "client")
    {
        std::vector<std::string> argv = {BOARD_CLIENT};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return Start(argv, name, {{"NTSIM_HOST", socket_}});
    }

    // Two `ntsim down` at once on one host: one gets the report, the other is answered at once
    // (the host is already stopping, or gone), and the host ends. False, with `why` set, when any
    // of the three did not end within `limit` (it is killed), or ended otherwise.
    bool TwoDownsAtOnce(const std::string &round, std::chrono::milliseconds limit, std::string &why)
    {
        Process &host = Up("host" + round);
        const std::vector<std::string> down = {NTSIM_PROGRAM, "down", "--socket", socket_, "--timeout", "5"};
        Process *downs[] = {&Start(down, "first" + round), &Start(down, "second" + round)};
        int statuses[] = {downs[0]->Wait(limit), downs[1]->Wait(limit)};
        int hostStatus = host.Wait(limit);
        std::string hostOutput = host.RestOfOutput(std::chrono::seconds(1));
        processes_.clear(); // what has not ended is killed here
        const std::string report = "unload: nothing left behind\n";
        if (statuses[0] < 0 || statuses[1] < 0 || hostStatus < 0)
            why = "round " + round + ": still running after the limit: " + (statuses[0] < 0 ? "the first down " : "") +
                  (statuses[1] < 0 ? "the second down " : "") + (hostStatus < 0 ? "the host" : "");
        else if (hostStatus != 0 || hostOutput != report)
            why = "round " + round + ": the host ended with " + std::to_string(hostStatus) + ": " + Errors("host" + round);
        else if ((statuses[0] == 0) == (statuses[1] == 0))
            why = "round " + round + ": the downs ended with " + std::to_string(statuses[0]) + " and " +
                  std::to_string(statuses[1]) + ": " + Errors("first" + round) + Errors("second" + round);
        for (const char *name : {"first", "second"}) {
            std::string errors = Errors(name + round);
            if (why.empty() && Count(errors, "\n") > 1)
                why = "round " + round + ": more than one line from a down: " + errors;
        }
        return why.empty();
    }

    std::string Errors(const std::string &name) { return ReadWholeFile(dir_ / (name + ".err")); }
    std::string DebugLog() { return ReadWholeFile(dir_ / "debug.log"); }

    std::vector<std::unique_ptr<Process>> processes_;
};

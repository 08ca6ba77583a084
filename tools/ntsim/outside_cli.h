// The command lines of ntsim's commands outside the board, registered on ntsim's parser.
#pragma once

#include "outside_commands.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ntsim::tool {

class OutsideCommandLine {
public:
    OutsideCommandLine(CLI::App &app, int argc, char **argv);
    // After the parse: the chosen command's exit status, or nothing when it is none of these.
    std::optional<int> Run();

private:
    CLI::App *Command(CLI::App &app, const char *name, const char *description, bool withBoard);
    // --detach and --wait of a command of timed drives.
    void TimedDriveFlags(CLI::App *command);

    int argc_;
    char **argv_;
    OutsideSettings settings_;
    unsigned board_ = 0;
    std::vector<CLI::Option *> boardOptions_;
    bool json_ = false;
    bool follow_ = false;
    bool vectors_ = false;
    bool detachFlag_ = false, waitFlag_ = false;
    std::vector<std::string> words_;
    WatchSettings watchSettings_;
    unsigned count_ = 0;
    CLI::Option *countOption_ = nullptr;
    std::string vcd_;
    double seconds_ = 0;
    CLI::Option *secondsOption_ = nullptr;
    std::string timeout_;
    std::string length_, toggle_, sequenceFile_;
    CLI::App *shell_;
    CLI::App *lines_, *set_, *release_, *wait_, *pulse_, *sequence_, *watch_, *record_, *dbg_, *panel_;
};

} // namespace ntsim::tool

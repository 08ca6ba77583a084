// The command line of `ntsim ui` and its commands, registered on ntsim's parser.
#pragma once

#include "ui_commands.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace ntsim::tool {

class UiCommandLine {
public:
    explicit UiCommandLine(CLI::App &app);
    // After the parse: whether `ui` was the command.
    bool Parsed() const { return ui_->parsed(); }
    // After the parse: the chosen command's exit status, or nothing when it is none of these
    // (ui_run.cpp, in ntsim-ui alone).
    std::optional<int> Run();

private:
    CLI::App *Command(const char *name, const char *description, bool prints);

    CLI::App *ui_ = nullptr;
    UiSettings settings_;
    std::string timeout_;
    std::string control_, keys_, file_, at_;
    UiWait wait_;
    CLI::App *list_, *tree_, *click_, *key_, *text_, *state_, *shot_, *wait_command_, *close_;
};

} // namespace ntsim::tool

// `ntsim ui`: the windows of programs on a host, seen and driven from outside as a person would
// drive them. Each returns one of ntsim's exit statuses (exit_status.h).
#pragma once

#include "exit_status.h"

#include <chrono>
#include <optional>
#include <string>

namespace ntsim::tool {

struct UiSettings {
    std::string socketOption; // --socket
    std::string program;      // --program PID|NAME; empty: the only program with windows
    std::string window;       // --window TITLE|HANDLE; empty: the window that takes input
    bool json = false;
    // --timeout: how long a wait may take (default 2 s); for the other commands, how long the
    // program may take to answer (default 10 s).
    std::optional<std::chrono::milliseconds> timeout;
};

int RunUiList(const UiSettings &settings);
int RunUiTree(const UiSettings &settings);
int RunUiClick(const UiSettings &settings, const std::string &control, const std::string &at);
int RunUiKey(const UiSettings &settings, const std::string &keys);
int RunUiText(const UiSettings &settings, const std::string &control);
int RunUiState(const UiSettings &settings, const std::string &control);
int RunUiShot(const UiSettings &settings, const std::string &file, const std::string &control);
int RunUiClose(const UiSettings &settings);

struct UiWait {
    std::string control;
    std::optional<std::string> text; // --text REGEX
    bool checked = false, enabled = false, visible = false, exists = false, gone = false;
};
int RunUiWait(const UiSettings &settings, const UiWait &wait);

} // namespace ntsim::tool

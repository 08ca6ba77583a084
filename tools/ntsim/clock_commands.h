// `ntsim clock`: the machine's time on a host, and a virtual clock moved on by hand.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ntsim::tool {

class ClockCommandLine {
public:
    explicit ClockCommandLine(CLI::App &app);
    // After the parse: the command's exit status, or nothing when it was not given.
    std::optional<int> Run();

private:
    CLI::App *clock_, *advance_, *run_;
    std::string socketOption_;
    std::string span_;
    std::string until_;
    std::string patience_; // --timeout of advance and run
};

} // namespace ntsim::tool

// `ntsim lines`, `set`, `release`, `watch`, `record`, `dbg` and `panel`: the machine outside the
// board and the kernel's debug output, seen and driven on a running host. Each returns one of
// ntsim's exit statuses (exit_status.h).
#pragma once

#include "exit_status.h"

#include <optional>
#include <string>
#include <vector>

namespace ntsim::tool {

struct OutsideSettings {
    std::string socketOption;     // --socket; empty: NTSIM_HOST, else the default socket
    std::optional<unsigned> board; // --board
};

int RunLines(const OutsideSettings &settings, bool json);
int RunSet(const OutsideSettings &settings, const std::vector<std::string> &words);
int RunRelease(const OutsideSettings &settings, const std::vector<std::string> &words);
int RunWatch(const OutsideSettings &settings, const std::vector<std::string> &words, std::optional<unsigned> count);
int RunRecord(const OutsideSettings &settings, const std::string &vcdFile, std::optional<double> seconds);
int RunDbg(const OutsideSettings &settings, bool follow);
int RunPanel(const OutsideSettings &settings, int argc, char **argv);

} // namespace ntsim::tool

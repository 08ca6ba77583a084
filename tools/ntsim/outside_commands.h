// `ntsim lines`, `set`, `release`, `watch`, `record`, `dbg` and `panel`: the machine outside the
// board and the kernel's debug output, seen and driven on a running host.
//
// Exit statuses, one meaning each:
//   0  done (a watch, a record or a follow also when the host stopped under it)
//   1  the host could not do it, or went away in the middle
//   2  a usage error: a word or an option that means nothing
//   3  a setting names nothing usable: no host on the socket, no such board, a file that cannot
//      be written, no display for the panel
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ntsim::tool {

enum OutsideExit { kOutsideDone = 0, kOutsideFailed = 1, kOutsideUsage = 2, kOutsideSetting = 3 };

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

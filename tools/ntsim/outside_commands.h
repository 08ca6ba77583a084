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
    // Timed drives: --detach (true) or --wait (false); nothing: detached on a virtual clock.
    std::optional<bool> detach;
};

int RunLines(const OutsideSettings &settings, bool json);
int RunSet(const OutsideSettings &settings, const std::vector<std::string> &words);
int RunRelease(const OutsideSettings &settings, const std::vector<std::string> &words);
struct WatchSettings {
    std::vector<std::string> words;     // ports and lines; none: every line
    std::optional<unsigned> count;      // --count
    std::string edge = "both";          // --edge: rising, falling or both
    std::string idleTimeout;            // --idle-timeout DURATION; empty: none
    bool json = false;                  // --json: one JSON object a change
};
int RunWatch(const OutsideSettings &settings, const WatchSettings &watch);
int RunRecord(const OutsideSettings &settings, const std::string &vcdFile, std::optional<double> seconds,
              bool vectors);
// Waits until the lines hold the values that `words` assign (`A0=1 B=0x5a`), at most `timeout`
// (DURATION; empty: no limit): 0 once they hold, 1 when they did not in time.
// With `json`, one line {"held":true,"time":S} or {"held":false} on standard output.
int RunWait(const OutsideSettings &settings, const std::vector<std::string> &words, const std::string &timeout,
            bool json);
// `pulse WORDS --for DURATION`, `set --toggle PERIODS WORDS` and `sequence FILE|-`: timed drives
// that the host plays. Waited for, each ends when they were played (0), or on SIGINT or SIGTERM
// (0), which ends them; detached, it ends once the host has them and has done what was due at
// their start (0), and they play on in the host. A plan that ends is detached by default on a
// virtual clock, where only an advance plays it; one that repeats until it is ended is waited for.

int RunPulse(const OutsideSettings &settings, const std::vector<std::string> &words, const std::string &length);
int RunToggle(const OutsideSettings &settings, const std::vector<std::string> &words, const std::string &periods);
int RunSequence(const OutsideSettings &settings, const std::string &file);
// Commands from standard input on one connection, one answer line each (shell_command.cpp): 0
// when every command did its work, 1 when one did not.
int RunShell(const OutsideSettings &settings);
int RunDbg(const OutsideSettings &settings, bool follow);
// The panel itself (panel_command.cpp), in ntsim-panel: `ntsim panel` runs that program.
int RunPanel(const OutsideSettings &settings, int argc, char **argv);

} // namespace ntsim::tool

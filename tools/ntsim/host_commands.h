// `ntsim up`, `ntsim down` and `ntsim run`: a host of the machine's kernel for other programs.
#pragma once

#include <string>
#include <vector>

namespace ntsim::tool {

struct HostSettings {
    std::string machineFile; // --machine; empty: NTSIM_MACHINE, else the default machine
    std::string socketPath;  // --socket; empty: the default socket
    bool detach = false;
    std::string clock = "real"; // --clock: real or virtual
};

// Exit statuses as `ntsim boot`'s (exit_status.h); a host already serving the socket, or a
// socket, folder or machine file that cannot be used, exits with 3 before anything is booted.
int RunUp(const HostSettings &settings);
// The socket: --socket, else NTSIM_HOST, else the default. The stopped host's status; 3 when
// no host answers on the socket, 1 when it went away before its report, was already stopping
// (its report goes to the stop that came first) or did not stop within `limitSeconds`.
int RunDown(const std::string &socketOption, unsigned limitSeconds);
// The command's own exit status (128 + N when signal N ended it; 127 when it cannot be
// started); 2 when the host cannot be set up.
int RunCommand(const HostSettings &settings, const std::vector<std::string> &command);

} // namespace ntsim::tool

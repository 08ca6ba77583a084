// Opening a session with a host: connect to its socket and exchange greetings. Programs' system
// calls and the host's controls (`ntsim down`) begin alike.
#pragma once

#include "wire.h"

#include <cstdint>
#include <string>

namespace ntsim::host {

// The connected socket (close-on-exec), with the client id that the host gave; -1 with `why`
// set when the host is not there, refuses, or speaks another version. A host that does not
// answer within a few seconds counts as not there. `refusal`, when given, takes the host's reason
// for a refusal.
int ConnectAndGreet(const std::string &socketPath, uint64_t &clientId, std::string &why,
                    wire::RefusalReason *refusal = nullptr);

// The same for a connection that has no use for its client id: the tools' links, the windows'
// attachment, a follower of the clock.
inline int ConnectAndGreet(const std::string &socketPath, std::string &why)
{
    uint64_t clientId = 0;
    return ConnectAndGreet(socketPath, clientId, why);
}

} // namespace ntsim::host

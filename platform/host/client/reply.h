// A reply as every link of a peer takes it: the message of the type it asked for, or nothing
// with why not, so that the tools' links read the host's answers alike.
#pragma once

#include "socket_io.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ntsim::host {

// Why no message came: "the host ended the connection" for one that closed, else what went wrong.
std::string ReceiveFailure(const Received &received);

// The message of type `expected` in `received` (whose descriptor, if any, is closed), or nothing
// with `why` set: the host's own words for a Failed reply (its status in `failedStatus`, when
// given), "the host stopped" for its goodbye.
std::optional<wire::Message> TakeReply(Received &received, wire::MessageType expected, std::string &why,
                                       int32_t *failedStatus = nullptr);

} // namespace ntsim::host

// Framed messages over the host's Unix-domain stream socket, with at most one descriptor each.
// Sending never raises SIGPIPE: a peer that went away is an error like any other.
#pragma once

#include "wire.h"

#include <string>

namespace ntsim::host {

enum class ReceiveResult { Message, Closed, Malformed, Failed };

struct Received {
    ReceiveResult result = ReceiveResult::Failed;
    wire::Message message;
    int fd = -1;       // a descriptor that came with the message (close it if unused)
    std::string error; // why it was malformed or failed
};

// Sends one encoded message, and `fd` with it when it is not -1. False (errno set) on failure.
bool SendMessage(int socket, const std::vector<std::byte> &bytes, int fd = -1);

// Receives one whole message. More than one descriptor with a message, or descriptors on a
// message that is not the channel's, are malformed; none of them stays open.
Received ReceiveMessage(int socket);

} // namespace ntsim::host

/*
 * Turns what one receive brought into the message asked for, or into a sentence saying why there
 * is none. TakeReply looks at the link first, then at the host's own Failed and Goodbye, and last
 * at the type.
 */
#include "reply.h"

#include <unistd.h>

namespace ntsim::host {

std::string ReceiveFailure(const Received &received)
{
    if (received.result == ReceiveResult::Closed)
        return "the host ended the connection";
    return received.error;
}

std::optional<wire::Message> TakeReply(Received &received, wire::MessageType expected, std::string &why,
                                       int32_t *failedStatus)
{
    // Closed before any check, so no return leaks it; the -1 keeps the caller from closing it
    // again.
    if (received.fd >= 0) {
        close(received.fd);
        received.fd = -1;
    }
    if (received.result != ReceiveResult::Message) {
        why = ReceiveFailure(received);
        return std::nullopt;
    }
    // Comes before the comparison with `expected`, which would hide the host's own words.
    if (received.message.type == wire::MessageType::Failed) {
        why = wire::TrailingText(received.message, sizeof(wire::FailedBody));
        if (failedStatus != nullptr)
            *failedStatus = wire::FixedPart<wire::FailedBody>(received.message).status;
        return std::nullopt;
    }
    if (received.message.type == wire::MessageType::Goodbye) {
        why = "the host stopped";
        return std::nullopt;
    }
    if (received.message.type != expected) {
        why = "the host answered with a message of another kind";
        return std::nullopt;
    }
    return std::move(received.message);
}

} // namespace ntsim::host

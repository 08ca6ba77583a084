// The host's own controls, as a tool sends them over the socket.
#include "greeting.h"
#include "socket_io.h"
#include "wire.h"

#include <ntsim/host.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntsim::host {

// Asks a host to stop over a connection of its own and turns the single answer into a StopOutcome.
// The outcome fills in stages: greeted once a host has answered the greeting, or refused it
// because it is stopping already; reached only when a Stopped message is in hand, so exitStatus
// and report count only then. The paths after the greeting close the socket before they return.
StopOutcome StopHost(const std::string &socketPath, std::chrono::seconds limit)
{
    StopOutcome outcome;
    uint64_t clientId = 0;
    wire::RefusalReason refusal{};
    int socket = ConnectAndGreet(socketPath, clientId, outcome.error, &refusal);
    if (socket < 0) {
        if (refusal == wire::RefusalReason::Stopping) {
            outcome.greeted = true;
            outcome.error = "the host is already stopping";
        }
        return outcome;
    }
    outcome.greeted = true;
    if (!SendMessage(socket, wire::Encode<wire::MessageType::Stop>(1))) {
        outcome.error = std::string("send: ") + std::strerror(errno);
        close(socket);
        return outcome;
    }
    // A host that does not stop (a driver that never lets go) must not hold its caller for ever.
    pollfd reply{socket, POLLIN, 0};
    int ready = poll(&reply, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
    if (ready <= 0) {
        outcome.error = "the host did not stop within " + std::to_string(limit.count()) + " s";
        close(socket);
        return outcome;
    }
    // ConnectAndGreet left the socket without a receive timeout, and poll only tells that
    // something has come: a reply that stalls midway would block for ever. The limit starts afresh
    // here, so the whole wait can exceed it.
    timeval rest{static_cast<time_t>(limit.count()), 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &rest, sizeof rest);
    Received answer = ReceiveMessage(socket);
    close(socket);
    // A descriptor that came with the message now belongs to this process and would leak on the
    // paths below.
    if (answer.fd >= 0)
        close(answer.fd);
    if (answer.result == ReceiveResult::Message && answer.message.type == wire::MessageType::Refused) {
        outcome.error = wire::TrailingText(answer.message, sizeof(wire::RefusedBody));
        return outcome;
    }
    if (answer.result != ReceiveResult::Message || answer.message.type != wire::MessageType::Stopped) {
        outcome.error = answer.result == ReceiveResult::Closed ? "the host ended the connection before its report"
                                                               : "the host's report: " + answer.error;
        return outcome;
    }
    outcome.reached = true;
    outcome.exitStatus = wire::FixedPart<wire::StoppedBody>(answer.message).exitStatus;
    outcome.report = wire::TrailingText(answer.message, sizeof(wire::StoppedBody));
    return outcome;
}

} // namespace ntsim::host

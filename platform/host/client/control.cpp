// The host's own controls, as a tool sends them over the socket.
#include "greeting.h"
#include "socket_io.h"
#include "wire.h"

#include <ntsim/host.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntsim::host {

StopOutcome StopHost(const std::string &socketPath)
{
    StopOutcome outcome;
    uint64_t clientId = 0;
    int socket = ConnectAndGreet(socketPath, clientId, outcome.error);
    if (socket < 0)
        return outcome;
    if (!SendMessage(socket, wire::EncodeRaw(wire::MessageType::Stop, 1, {}))) {
        outcome.error = std::string("send: ") + std::strerror(errno);
        close(socket);
        return outcome;
    }
    Received answer = ReceiveMessage(socket);
    close(socket);
    if (answer.fd >= 0)
        close(answer.fd);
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

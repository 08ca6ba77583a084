#include "greeting.h"

#include "socket_io.h"
#include "wire.h"

#include <ntsim/host.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntsim::host {
namespace {

constexpr int kGreetingSeconds = 5;

std::string Greet(int socket, uint64_t &clientId, wire::RefusalReason *refusal)
{
    wire::HelloBody hello{wire::kMagic, wire::kVersion, static_cast<uint32_t>(getpid()), 0};
    // A host that refuses a peer says why at once and hangs up, perhaps before the greeting
    // arrives: its word is read even when the greeting could not be sent.
    std::string sendError;
    if (!SendMessage(socket, wire::Encode<wire::MessageType::Hello>(0, hello)))
        sendError = std::string("send: ") + std::strerror(errno);
    Received answer = ReceiveMessage(socket);
    if (!sendError.empty() && (answer.result != ReceiveResult::Message ||
                               answer.message.type != wire::MessageType::Refused)) {
        if (answer.fd >= 0)
            close(answer.fd);
        return sendError;
    }
    if (answer.fd >= 0)
        close(answer.fd);
    if (answer.result == ReceiveResult::Closed)
        return "the host closed the connection at once";
    if (answer.result != ReceiveResult::Message)
        return "greeting: " + answer.error;
    if (answer.message.type == wire::MessageType::Refused) {
        if (refusal != nullptr)
            *refusal = static_cast<wire::RefusalReason>(wire::FixedPart<wire::RefusedBody>(answer.message).reason);
        return "the host refused this program: " + wire::TrailingText(answer.message, sizeof(wire::RefusedBody));
    }
    if (answer.message.type != wire::MessageType::Welcome)
        return "greeting: the host answered with a message of another kind";
    auto welcome = wire::FixedPart<wire::WelcomeBody>(answer.message);
    if (welcome.version != wire::kVersion || welcome.channelSize != wire::kChannelSize ||
        welcome.maxTransfer != wire::kMaxTransfer)
        return "the host speaks protocol version " + std::to_string(welcome.version) + ", this program version " +
               std::to_string(wire::kVersion);
    clientId = welcome.clientId;
    return {};
}

// Whoever serves the socket must be this user's own host: another user's program in its place
// would be handed this program's opens, requests and request areas.
std::string CheckHostsUser(int socket)
{
    ucred host{};
    socklen_t length = sizeof host;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &host, &length) != 0)
        return std::string("the host's credentials: ") + std::strerror(errno);
    if (host.uid != geteuid())
        return "the socket is served by user id " + std::to_string(host.uid) + ", not by this user: refused";
    return {};
}

} // namespace

int ConnectAndGreet(const std::string &socketPath, uint64_t &clientId, std::string &why,
                    wire::RefusalReason *refusal)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        why = "the socket path is too long";
        return -1;
    }
    std::strcpy(address.sun_path, socketPath.c_str());
    // The default folder lies where others may make it first (/tmp): it is trusted only as
    // `ntsim up` would have made it.
    if (socketPath == DefaultSocketPath() && !CheckDefaultFolder(socketPath, why))
        return -1;
    int connected = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connected < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (connect(connected, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        why = std::string("connect: ") + std::strerror(errno);
        close(connected);
        return -1;
    }
    why = CheckHostsUser(connected);
    if (!why.empty()) {
        close(connected);
        return -1;
    }
    timeval greeting{kGreetingSeconds, 0};
    setsockopt(connected, SOL_SOCKET, SO_RCVTIMEO, &greeting, sizeof greeting);
    why = Greet(connected, clientId, refusal);
    if (!why.empty()) {
        close(connected);
        return -1;
    }
    // Replies to set-up wait as long as the host takes; only the greeting had a limit.
    timeval none{0, 0};
    setsockopt(connected, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    return connected;
}

} // namespace ntsim::host

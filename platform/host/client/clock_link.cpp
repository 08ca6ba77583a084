#include <ntsim/host_clock.h>

#include "clock_wire.h"
#include "greeting.h"
#include "reply.h"
#include "socket_io.h"
#include "wire.h"

#include <ntdef.h>
#include <ntsim/clock.h>
#include <ntsim/host_client.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace ntsim::host {
namespace {

// The rounds of a host's advances: settle at each time the host names, say what falls due next.
void AnswerRounds(int socket)
{
    for (;;) {
        Received received = ReceiveMessage(socket);
        if (received.fd >= 0)
            close(received.fd);
        if (received.result != ReceiveResult::Message || received.message.type != wire::MessageType::ClockMoved)
            break;
        const auto moved = wire::FixedPart<wire::ClockMovedBody>(received.message);
        const clock::Time due = clock::Settle(moved.nanoseconds);
        wire::ClockSettledBody settled{moved.round, 0, due};
        if (!SendMessage(socket, wire::Encode<wire::MessageType::ClockSettled>(0, settled)))
            break;
    }
    // The host has gone: this process's time stands where it last was.
    close(socket);
}

ClockReading FromBody(const wire::ClockTimeBody &body)
{
    ClockReading reading{body.nanoseconds, body.kind == static_cast<uint32_t>(wire::ClockKind::Virtual), {}};
    if (reading.isVirtual && body.nextDue != wire::kNothingDue)
        reading.nextDue = body.nextDue;
    return reading;
}

} // namespace

void FollowHostClock()
{
    const char *path = client::HostSocketPath();
    if (path == nullptr)
        return;
    std::string why;
    const int socket = ConnectAndGreet(path, why);
    if (socket < 0)
        return; // the first system call says why
    Received received;
    if (SendMessage(socket, wire::Encode<wire::MessageType::FollowClock>(1)))
        received = ReceiveMessage(socket);
    if (received.fd >= 0)
        close(received.fd);
    if (received.result != ReceiveResult::Message || received.message.type != wire::MessageType::ClockFollowed) {
        close(socket);
        return;
    }
    const auto followed = wire::FixedPart<wire::ClockFollowedBody>(received.message);
    const bool isVirtual = followed.kind == static_cast<uint32_t>(wire::ClockKind::Virtual);
    clock::Follow(isVirtual ? clock::Kind::Virtual : clock::Kind::Real, followed.nanoseconds, followed.realOrigin);
    if (!isVirtual) {
        close(socket);
        return;
    }
    std::thread(AnswerRounds, socket).detach();
}

std::unique_ptr<ClockLink> ClockLink::Connect(const std::string &socketPath, std::string &why)
{
    const int socket = ConnectAndGreet(socketPath, why);
    return socket < 0 ? nullptr : std::unique_ptr<ClockLink>(new ClockLink(socket));
}

ClockLink::~ClockLink()
{
    close(socket_);
}

std::optional<ClockReading> ClockLink::Ask(const std::vector<std::byte> &request, std::string &why)
{
    notIdle_ = false;
    if (!SendMessage(socket_, request)) {
        why = std::string("send: ") + std::strerror(errno);
        return std::nullopt;
    }
    Received received = ReceiveMessage(socket_);
    int32_t failed = STATUS_SUCCESS;
    std::optional<wire::Message> reply = TakeReply(received, wire::MessageType::ClockTime, why, &failed);
    notIdle_ = failed == STATUS_IO_TIMEOUT;
    if (!reply)
        return std::nullopt;
    return FromBody(wire::FixedPart<wire::ClockTimeBody>(*reply));
}

std::optional<ClockReading> ClockLink::Read(std::string &why)
{
    return Ask(wire::Encode<wire::MessageType::ReadClock>(nextTag_++), why);
}

std::optional<ClockReading> ClockLink::Advance(uint64_t nanoseconds, std::optional<uint64_t> patience,
                                                std::string &why)
{
    wire::AdvanceClockBody body{nanoseconds, patience.value_or(wire::kHostPatience)};
    return Ask(wire::Encode<wire::MessageType::AdvanceClock>(nextTag_++, body), why);
}

std::optional<ClockReading> ClockLink::Run(std::optional<uint64_t> until, std::optional<uint64_t> patience,
                                            std::string &why)
{
    wire::RunClockBody body{until.value_or(wire::kNoLimit), patience.value_or(wire::kHostPatience)};
    return Ask(wire::Encode<wire::MessageType::RunClock>(nextTag_++, body), why);
}

} // namespace ntsim::host

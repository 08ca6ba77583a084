#include "clock_service.h"

#include "clock_wire.h"
#include "socket_io.h"

#include <ntdef.h>
#include <ntsim/clock.h>

#include <poll.h>

#include <condition_variable>
#include <mutex>

namespace ntsim::host {

// A program that follows the clock, as an advance sees it: each round tells it the time and
// waits until it says that it has settled there, or its connection has ended.
class ClockService::Follower final : public clock::Follower {
public:
    explicit Follower(int socket) : socket_(socket) {}

    clock::Time Round(clock::Time now) override
    {
        std::unique_lock guard(lock_);
        if (gone_)
            return clock::kNever;
        const uint32_t round = ++round_;
        if (!SendMessage(socket_, wire::Encode<wire::MessageType::ClockMoved>(0, wire::ClockMovedBody{now, round, 0}))) {
            gone_ = true;
            return clock::kNever;
        }
        settled_.wait(guard, [&] { return gone_ || settledRound_ == round; });
        return gone_ ? clock::kNever : nextDue_;
    }

    // False when the answer is not to the round asked.
    bool Settled(const wire::ClockSettledBody &body)
    {
        std::lock_guard guard(lock_);
        if (body.round != round_ || body.reserved != 0)
            return false;
        settledRound_ = body.round;
        nextDue_ = body.nextDue;
        settled_.notify_all();
        return true;
    }

    void Gone()
    {
        std::lock_guard guard(lock_);
        gone_ = true;
        settled_.notify_all();
    }

private:
    int socket_;
    std::mutex lock_;
    std::condition_variable settled_;
    uint32_t round_ = 0;
    uint32_t settledRound_ = 0;
    clock::Time nextDue_ = clock::kNever;
    bool gone_ = false;
};

namespace {

std::vector<std::byte> TimeNow(uint32_t tag)
{
    const bool virtualClock = clock::CurrentKind() == clock::Kind::Virtual;
    wire::ClockTimeBody body{clock::Now(),
                             static_cast<uint32_t>(virtualClock ? wire::ClockKind::Virtual : wire::ClockKind::Real), 0,
                             virtualClock ? clock::NextDue() : wire::kNothingDue};
    return wire::Encode<wire::MessageType::ClockTime>(tag, body);
}

// Whether the peer of a run has closed its connection (or sent anything: it may not).
bool PeerEnded(int socket)
{
    pollfd peer{socket, POLLIN | POLLRDHUP, 0};
    return poll(&peer, 1, 0) > 0;
}

} // namespace

ClockService::ClockService(int socket) : socket_(socket) {}

ClockService::~ClockService()
{
    if (follower_) {
        follower_->Gone();
        clock::RemoveFollower(follower_.get());
    }
}

bool ClockService::Handle(const wire::Message &message, std::string &why)
{
    if (follower_ && message.type != wire::MessageType::ClockSettled) {
        why = "a request on a connection that follows the clock";
        return false;
    }
    switch (message.type) {
    case wire::MessageType::ReadClock:
        // On a virtual clock a read is a round at the time it stands at: what falls due next is
        // then known of every program, and what is due now has run.
        clock::Look();
        return SendMessage(socket_, TimeNow(message.tag));
    case wire::MessageType::AdvanceClock:
    case wire::MessageType::RunClock: {
        if (clock::CurrentKind() != clock::Kind::Virtual || clock::IsFollowing()) {
            const char *text = "the machine's clock runs on real time (a host moves on request when it is started "
                               "with --clock virtual)";
            return SendMessage(socket_, wire::Encode<wire::MessageType::Failed>(message.tag,
                                                     wire::FailedBody{STATUS_INVALID_DEVICE_REQUEST}, text));
        }
        if (message.type == wire::MessageType::AdvanceClock)
            clock::Advance(wire::FixedPart<wire::AdvanceClockBody>(message).nanoseconds);
        else
            clock::RunUntil(wire::FixedPart<wire::RunClockBody>(message).until, [this] { return PeerEnded(socket_); });
        return SendMessage(socket_, TimeNow(message.tag));
    }
    case wire::MessageType::FollowClock: {
        const bool virtualClock = clock::CurrentKind() == clock::Kind::Virtual;
        wire::ClockFollowedBody body{
            static_cast<uint32_t>(virtualClock ? wire::ClockKind::Virtual : wire::ClockKind::Real), 0, clock::Now(),
            clock::RealOrigin()};
        if (!SendMessage(socket_, wire::Encode<wire::MessageType::ClockFollowed>(message.tag, body)))
            return false;
        // On real time there is nothing to follow: the program reads the same clock itself.
        if (virtualClock) {
            follower_ = std::make_unique<Follower>(socket_);
            clock::AddFollower(follower_.get());
        }
        return true;
    }
    case wire::MessageType::ClockSettled:
        if (!follower_ || !follower_->Settled(wire::FixedPart<wire::ClockSettledBody>(message))) {
            why = "a settled round that was not asked";
            return false;
        }
        return true;
    default:
        why = "a message that a client does not send";
        return false;
    }
}

} // namespace ntsim::host

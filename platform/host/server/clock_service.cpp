#include "clock_service.h"

#include "clock_wire.h"
#include "socket_io.h"

#include <ntdef.h>
#include <ntsim/clock.h>

#include <poll.h>

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace ntsim::host {

// A program that follows the clock, as an advance sees it: each round tells it the time and
// waits until it says that it has settled there, or its connection has ended. A round that it
// has not settled when the advance gives up stays open: the next is sent once it has.
class ClockService::Follower final : public clock::Follower {
public:
    Follower(int socket, pid_t pid) : socket_(socket), pid_(pid) {}

    std::optional<clock::Time> Round(clock::Time now, clock::Time giveUp, bool waitIfBusy) override
    {
        std::unique_lock guard(lock_);
        if (!waitIfBusy && settledRound_ != round_ && !gone_)
            return std::nullopt;
        if (!AwaitSettled(guard, giveUp))
            return std::nullopt;
        if (gone_)
            return clock::kNever;
        ++round_;
        if (!SendMessage(socket_, wire::Encode<wire::MessageType::ClockMoved>(0, wire::ClockMovedBody{now, round_, 0}))) {
            gone_ = true;
            return clock::kNever;
        }
        if (!AwaitSettled(guard, giveUp))
            return std::nullopt;
        return gone_ ? clock::kNever : nextDue_;
    }

    // False when the answer is not to the round asked.
    bool Settled(const wire::ClockSettledBody &body)
    {
        std::lock_guard guard(lock_);
        if (body.round != round_ || settledRound_ == round_ || body.reserved != 0)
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

    // "1234 (Ambrel)": the process, and its program as its command line names it.
    std::string Name() const
    {
        std::string name;
        if (FILE *file = fopen(("/proc/" + std::to_string(pid_) + "/cmdline").c_str(), "r")) {
            for (int c; (c = fgetc(file)) != EOF && c != '\0';)
                name += char(c);
            fclose(file);
        }
        name = name.substr(name.rfind('/') + 1);
        return std::to_string(pid_) + " (" + (name.empty() ? "gone" : name) + ")";
    }

private:
    // Whether the last round was settled (or the follower went) by `giveUp`.
    bool AwaitSettled(std::unique_lock<std::mutex> &guard, clock::Time giveUp)
    {
        const auto done = [&] { return gone_ || settledRound_ == round_; };
        if (giveUp == clock::kNever) {
            settled_.wait(guard, done);
            return true;
        }
        return settled_.wait_until(
            guard, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(giveUp)), done);
    }

    int socket_;
    pid_t pid_;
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

// "9.000000000 s"
std::string Seconds(uint64_t nanoseconds)
{
    char text[48];
    snprintf(text, sizeof text, "%" PRIu64 ".%09" PRIu64 " s", nanoseconds / 1'000'000'000,
             nanoseconds % 1'000'000'000);
    return text;
}

// What an advance that a late program stopped says, on one line.
std::string LateText(const clock::Reached &reached, uint64_t patience)
{
    std::string names;
    for (clock::Follower *late : reached.late)
        if (auto *follower = dynamic_cast<const ClockService::Follower *>(late))
            names += (names.empty() ? "" : ", ") + follower->Name();
    return "not idle within " + Seconds(patience) + " of real time: " + names + "; the clock stands at " +
           Seconds(reached.time) + ", the due time it reached";
}

// Whether the peer of a run has closed its connection (or sent anything: it may not).
bool PeerEnded(int socket)
{
    pollfd peer{socket, POLLIN | POLLRDHUP, 0};
    return poll(&peer, 1, 0) > 0;
}

} // namespace

ClockService::ClockService(int socket, pid_t peer) : socket_(socket), peer_(peer) {}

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
        clock::Look(wire::kDefaultPatience);
        return SendMessage(socket_, TimeNow(message.tag));
    case wire::MessageType::AdvanceClock:
    case wire::MessageType::RunClock: {
        if (clock::CurrentKind() != clock::Kind::Virtual || clock::IsFollowing()) {
            const char *text = "the machine's clock runs on real time (a host moves on request when it is started "
                               "with --clock virtual)";
            return SendMessage(socket_, wire::Encode<wire::MessageType::Failed>(message.tag,
                                                     wire::FailedBody{STATUS_INVALID_DEVICE_REQUEST}, text));
        }
        clock::Reached reached;
        uint64_t patience = 0;
        if (message.type == wire::MessageType::AdvanceClock) {
            const auto body = wire::FixedPart<wire::AdvanceClockBody>(message);
            patience = body.patience == wire::kHostPatience ? wire::kDefaultPatience : body.patience;
            reached = clock::AdvanceWithin(body.nanoseconds, patience);
        } else {
            const auto body = wire::FixedPart<wire::RunClockBody>(message);
            patience = body.patience == wire::kHostPatience ? wire::kDefaultPatience : body.patience;
            reached = clock::RunUntilWithin(body.until, patience, [this] { return PeerEnded(socket_); });
        }
        if (!reached.late.empty())
            return SendMessage(socket_, wire::Encode<wire::MessageType::Failed>(
                                            message.tag, wire::FailedBody{STATUS_IO_TIMEOUT},
                                            LateText(reached, patience)));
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
            follower_ = std::make_unique<Follower>(socket_, peer_);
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

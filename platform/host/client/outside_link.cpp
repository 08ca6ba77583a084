/*
 * Carries requests about boards, lines, plans and debug output to a host over one socket and turns
 * its records into the caller's types. Plain requests go through Ask, which sends one message and
 * blocks for one reply; WaitFor, PlayPlan and ReadDebug poll in short slices instead, so that a
 * caller's stop function is heard. A watch turns the connection into a stream that NextEvents
 * reads, so no other request belongs on the link after it. Record counts and the enum values of
 * lines and events are checked before they are converted. Failures come back as an empty result or
 * an enum value, with the reason in why.
 */
#include <ntsim/host_outside.h>

#include "greeting.h"
#include "outside_wire.h"
#include "reply.h"
#include "socket_io.h"
#include "wire.h"

#include <ntdef.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntsim::host {
namespace {

// Range check for a line's bytes before FromRecord casts them to enums. Each upper bound is the
// last enumerator accepted, so an enumerator added after LineSource::Loopback, Bidirectional or
// IntrB is refused here until its bound moves too.
bool Known(const wire::LineRecord &record)
{
    return record.contended <= 1 && record.level <= 1 && record.latch <= 1 && record.source <= static_cast<uint8_t>(LineSource::Loopback) &&
           record.mode <= 2 && record.direction <= static_cast<uint8_t>(Ppi8255::Direction::Bidirectional) &&
           record.signal <= static_cast<uint8_t>(Ppi8255::Signal::IntrB);
}

// Converts one board, all or nothing: a single line out of range drops the whole board, so that a
// caller never sees a half-filled one.
std::optional<BoardLines> FromRecord(const wire::BoardRecord &record)
{
    BoardLines board{record.board, record.slot, {}};
    for (unsigned index = 0; index < kLineCount; ++index) {
        const wire::LineRecord &line = record.lines[index];
        if (!Known(line))
            return std::nullopt;
        // The values are placed by position, so their order here must follow the members of
        // LineState.
        board.lines[index] = {line.level, static_cast<LineSource>(line.source), line.latch,
                              {line.mode, static_cast<Ppi8255::Direction>(line.direction),
                               static_cast<Ppi8255::Signal>(line.signal)},
                              line.contended != 0};
    }
    return board;
}

// The message type is a template parameter because Lines and Watching both carry board records,
// and RecordsOf is told by it which message it unpacks. Nothing comes back when the count does not
// match or when any line is out of range; the callers report both with the same words.
template <wire::MessageType type>
std::optional<std::vector<BoardLines>> Boards(const wire::Message &message, uint32_t count)
{
    auto records = wire::RecordsOf<type>(message, count);
    if (!records)
        return std::nullopt;
    std::vector<BoardLines> boards;
    for (const wire::BoardRecord &record : *records) {
        auto board = FromRecord(record);
        if (!board)
            return std::nullopt;
        boards.push_back(*board);
    }
    return boards;
}

// What a stream's end says: a connection that ends without the host's goodbye is a host that
// died (or was killed), not one that stopped.
constexpr const char *kWentAway = "the host went away without stopping";

// A reply to a request: the message, or nothing with `why` set (the host's own words for a
// Failed reply).
std::optional<wire::Message> Await(int socket, wire::MessageType expected, bool &noSuchBoard, std::string &why)
{
    Received received = ReceiveMessage(socket);
    // Starts as success so that a reply without a failure status clears noSuchBoard. The flag thus
    // speaks of the latest reply, not of an earlier request.
    int32_t failed = STATUS_SUCCESS;
    std::optional<wire::Message> reply = TakeReply(received, expected, why, &failed);
    noSuchBoard = failed == STATUS_NO_SUCH_DEVICE;
    return reply;
}

// DriveLines or WaitLines: the board, then a record for each drive or condition.
template <wire::MessageType type>
std::vector<std::byte> WithDrives(uint32_t tag, unsigned board, std::span<const OutsideDrive> drives)
{
    // The board goes once in the fixed part, and each drive's own slot is left out. The count sent
    // is taken from the records built here, so the two cannot disagree.
    std::vector<wire::DriveRecord> records;
    for (const OutsideDrive &drive : drives)
        records.push_back({static_cast<uint8_t>(drive.port), drive.mask, drive.levels,
                           static_cast<uint8_t>(drive.release ? 1 : 0)});
    return wire::EncodeRecords<type>(tag, {board, static_cast<uint32_t>(records.size())}, records);
}

} // namespace

// The constructor is private, out of reach of make_unique, hence the plain new. The link owns the
// socket from here on.
std::unique_ptr<OutsideLink> OutsideLink::Connect(const std::string &socketPath, std::string &why)
{
    const int socket = ConnectAndGreet(socketPath, why);
    return socket < 0 ? nullptr : std::unique_ptr<OutsideLink>(new OutsideLink(socket));
}

// Closing the connection is also what ends a watch, or a plan that was not left to the host.
OutsideLink::~OutsideLink() { close(socket_); }

// Has no time limit: ConnectAndGreet lifted the receive timeout after the greeting, so this blocks
// until the host answers or the connection ends.
std::optional<wire::Message> OutsideLink::Ask(const std::vector<std::byte> &request, wire::MessageType answer,
                                              std::string &why)
{
    if (!SendMessage(socket_, request)) {
        why = std::string("send: ") + std::strerror(errno);
        return std::nullopt;
    }
    return Await(socket_, answer, noSuchBoard_, why);
}

// Shared by the requests that are answered with Lines. An empty result has why set on both paths:
// by Ask when the exchange failed, here when the records were not accepted.
std::optional<std::vector<BoardLines>> OutsideLink::AskLines(const std::vector<std::byte> &request, std::string &why)
{
    auto reply = Ask(request, wire::MessageType::Lines, why);
    if (!reply)
        return std::nullopt;
    auto boards = Boards<wire::MessageType::Lines>(*reply, wire::FixedPart<wire::LinesBody>(*reply).count);
    if (!boards)
        why = "the host's lines do not fit their count";
    return boards;
}

std::optional<std::vector<BoardLines>> OutsideLink::ReadLines(std::optional<unsigned> board, std::string &why)
{
    // Without a board, kAllBoards stands in the board field, so one request form serves both
    // cases.
    wire::ReadLinesBody body{board ? *board : wire::kAllBoards, 0};
    return AskLines(wire::Encode<wire::MessageType::ReadLines>(nextTag_++, body), why);
}

std::optional<std::vector<BoardSettingsOf>> OutsideLink::ReadBoards(std::string &why)
{
    auto reply = Ask(wire::Encode<wire::MessageType::ReadBoards>(nextTag_++, wire::ReadBoardsBody{}),
                     wire::MessageType::Boards, why);
    if (!reply)
        return std::nullopt;
    auto records = wire::RecordsOf<wire::MessageType::Boards>(*reply, wire::FixedPart<wire::BoardsBody>(*reply).count);
    if (!records) {
        why = "the host's boards do not fit their count";
        return std::nullopt;
    }
    std::vector<BoardSettingsOf> boards;
    for (const wire::BoardSettingsRecord &record : *records)
        boards.push_back({record.board, record.slot, {record.base, record.irq, record.enabled != 0}});
    return boards;
}

std::optional<std::vector<LineNameOf>> OutsideLink::ReadNames(std::optional<unsigned> board, std::string &why)
{
    wire::ReadNamesBody body{board ? *board : wire::kAllBoards, 0};
    auto reply = Ask(wire::Encode<wire::MessageType::ReadNames>(nextTag_++, body), wire::MessageType::Names, why);
    if (!reply)
        return std::nullopt;
    auto records = wire::RecordsOf<wire::MessageType::Names>(*reply, wire::FixedPart<wire::NamesBody>(*reply).count);
    if (!records) {
        why = "the host's names do not fit their count";
        return std::nullopt;
    }
    std::vector<LineNameOf> names;
    for (const wire::NameRecord &record : *records) {
        // Must come before the string is built: the name is taken by its length, not up to a
        // terminator, and a longer length would read past the record's array. One bad record
        // discards the names already collected.
        if (record.length == 0 || record.length > sizeof record.name || record.port >= kPortCount) {
            why = "the host sent a name that does not fit its record";
            return std::nullopt;
        }
        names.push_back({record.board, record.port, record.mask, std::string(record.name, record.length)});
    }
    return names;
}

// Checks the number of drives before anything is sent, so a refusal here leaves the lines as they
// were and uses up no tag.
std::optional<BoardLines> OutsideLink::Drive(unsigned board, std::span<const OutsideDrive> drives, std::string &why)
{
    if (drives.empty() || drives.size() > wire::kMaxDrives) {
        why = "between 1 and " + std::to_string(wire::kMaxDrives) + " drives go in one request";
        return std::nullopt;
    }
    auto boards = AskLines(WithDrives<wire::MessageType::DriveLines>(nextTag_++, board, drives), why);
    if (!boards)
        return std::nullopt;
    // A drive concerns one board, so exactly one must come back; front() below relies on it.
    if (boards->size() != 1) {
        why = "the host's lines do not fit their count";
        return std::nullopt;
    }
    return boards->front();
}

std::optional<OutsideLink::WatchStart> OutsideLink::Watch(bool changes, bool cycles, std::string &why)
{
    // Each flag adds its own bit: changes alone sends kWatchChanges, both send the two bits
    // together.
    wire::WatchBody body{(changes ? wire::kWatchChanges : 0) | (cycles ? wire::kWatchCycles : 0), 0};
    auto reply = Ask(wire::Encode<wire::MessageType::Watch>(nextTag_++, body), wire::MessageType::Watching, why);
    if (!reply)
        return std::nullopt;
    auto watching = wire::FixedPart<wire::WatchingBody>(*reply);
    auto boards = Boards<wire::MessageType::Watching>(*reply, watching.count);
    if (!boards) {
        why = "the host's lines do not fit their count";
        return std::nullopt;
    }
    // The time and the lines come from the same reply, so they form the starting point to which
    // later events are applied.
    return WatchStart{watching.nanoseconds, std::move(*boards)};
}

// Reads one message at most, which may hold several events. The timeout covers the wait for the
// message to begin, not the reading of it. When a record is refused partway, the events before it
// stay in the vector although the result is Ended.
OutsideLink::Next OutsideLink::NextEvents(std::vector<OutsideEvent> &events, uint32_t &lost,
                                          std::chrono::milliseconds timeout, std::string &why)
{
    events.clear();
    lost = 0;
    pollfd watched{socket_, POLLIN, 0};
    // To poll, a negative timeout means to wait without limit, so every negative value is sent as
    // -1.
    int ready = poll(&watched, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (ready <= 0)
        return Next::TimedOut; // a signal, too: the caller looks at its flags
    Received received = ReceiveMessage(socket_);
    if (received.fd >= 0)
        close(received.fd);
    if (received.result != ReceiveResult::Message) {
        why = received.result == ReceiveResult::Closed ? kWentAway : ReceiveFailure(received);
        return Next::Ended;
    }
    if (received.message.type == wire::MessageType::Goodbye) {
        // Set only on the host's goodbye, so that HostStopped tells an orderly stop from a
        // connection that broke.
        hostStopped_ = true;
        why = "the host stopped";
        return Next::Ended;
    }
    if (received.message.type != wire::MessageType::Events) {
        why = "the host sent a message of another kind during a watch";
        return Next::Ended;
    }
    auto body = wire::FixedPart<wire::EventsBody>(received.message);
    auto records = wire::RecordsOf<wire::MessageType::Events>(received.message, body.count);
    if (!records) {
        why = "the host's events do not fit their count";
        return Next::Ended;
    }
    lost = body.lost;
    for (const wire::EventRecord &record : *records) {
        OutsideEvent event;
        event.nanoseconds = record.nanoseconds;
        event.board = record.board;
        // The kind decides which half of the event is filled; the other keeps its defaults. A
        // change has its port, bit, levels and source checked first, while a cycle's offset and
        // value pass on as they came.
        if (record.kind == static_cast<uint8_t>(wire::EventKind::Cycle)) {
            event.isCycle = true;
            event.cycle = {record.board, record.offset, record.value, record.write != 0};
        } else if (record.kind == static_cast<uint8_t>(wire::EventKind::Change) && record.port < kPortCount &&
                   record.bit < Ppi8255::kBitsPerPort && record.from <= 1 && record.to <= 1 &&
                   record.source <= static_cast<uint8_t>(LineSource::Loopback)) {
            event.change = {record.board, record.port, record.bit, record.from, record.to,
                            static_cast<LineSource>(record.source), record.contended != 0};
        } else {
            why = "the host sent an event that this version does not know";
            return Next::Ended;
        }
        events.push_back(event);
    }
    return Next::Events;
}

// Sends the conditions once and then waits for a single LinesHeld. The host does the comparing;
// the loop here only watches the clock and the stop function between polls.
OutsideLink::Wait OutsideLink::WaitFor(unsigned board, std::span<const OutsideDrive> conditions,
                                      std::chrono::nanoseconds timeout, uint64_t &nanoseconds, std::string &why,
                                      const std::function<bool()> &stopped)
{
    if (conditions.empty() || conditions.size() > wire::kMaxDrives) {
        why = "between 1 and " + std::to_string(wire::kMaxDrives) + " ports go in one wait";
        return Wait::Failed;
    }
    // WaitLines uses the same record as DriveLines, release flag included. The flag is cleared in
    // a copy because the caller's conditions are const.
    std::vector<OutsideDrive> held(conditions.begin(), conditions.end());
    for (OutsideDrive &condition : held)
        condition.release = false;
    if (!SendMessage(socket_, WithDrives<wire::MessageType::WaitLines>(nextTag_++, board, held))) {
        why = std::string("send: ") + std::strerror(errno);
        return Wait::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The cast drops fractions towards zero, so the count turns negative only a full
        // millisecond after the deadline. A timeout of 0 therefore normally still gets one short
        // poll, enough for lines that already hold. With a negative timeout the deadline lies in
        // the past and is ignored.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if ((timeout.count() >= 0 && left.count() < 0) || (stopped && stopped()))
            return Wait::TimedOut;
        // At most 100 ms, so that stopped is asked that often: 250 ms left gives 100, 30 ms left
        // gives 31. The added 1 keeps the last fraction of a millisecond from becoming a poll of 0
        // that spins.
        int slice = timeout.count() < 0 ? 100 : static_cast<int>(std::min<int64_t>(left.count() + 1, 100));
        pollfd watched{socket_, POLLIN, 0};
        if (poll(&watched, 1, slice) <= 0)
            continue;
        auto held = Await(socket_, wire::MessageType::LinesHeld, noSuchBoard_, why);
        if (!held) {
            // The match is on the exact text that Await leaves for a closed connection; if that
            // wording changes, this must change with it.
            if (why == "the host ended the connection")
                why = kWentAway;
            return Wait::Failed;
        }
        nanoseconds = wire::FixedPart<wire::LinesHeldBody>(*held).nanoseconds;
        return Wait::Held;
    }
}

std::optional<uint64_t> OutsideLink::Schedule(unsigned board, const TimedPlan &plan, uint32_t flags,
                                              std::string &why)
{
    // The most records that fit in one message after the header and the fixed part, rounded down
    // by the division. A larger plan is refused before it is sent, not split in two.
    constexpr size_t kMaxSteps =
        (wire::kMaxMessage - sizeof(wire::MessageHeader) - sizeof(wire::ScheduleBody)) / sizeof(wire::StepRecord);
    if (plan.steps.empty() || plan.steps.size() > kMaxSteps) {
        why = "between 1 and " + std::to_string(kMaxSteps) + " drives go in one plan";
        return std::nullopt;
    }
    std::vector<wire::StepRecord> records;
    // Restore wins over release: a step with both set goes out as kStepRestore, and its release
    // and levels then do not matter.
    for (const TimedDrive &step : plan.steps)
        records.push_back({step.at, static_cast<uint8_t>(step.drive.port), step.drive.mask, step.drive.levels,
                           step.restore          ? wire::kStepRestore
                           : step.drive.release ? wire::kStepRelease
                                                : wire::kStepDrive,
                           0});
    wire::ScheduleBody body{board, static_cast<uint32_t>(records.size()), plan.rounds, flags, plan.period};
    auto scheduled = Ask(wire::EncodeRecords<wire::MessageType::Schedule>(nextTag_++, body, records),
                         wire::MessageType::Scheduled, why);
    if (!scheduled)
        return std::nullopt;
    return wire::FixedPart<wire::ScheduledBody>(*scheduled).start;
}

// Differs from PlayPlan in the flag sent and in not waiting for ScheduleDone, so the link can be
// closed as soon as this returns.
std::optional<uint64_t> OutsideLink::KeepPlan(unsigned board, const TimedPlan &plan, std::string &why)
{
    return Schedule(board, plan, wire::kScheduleKept, why);
}

// Two replies belong to one plan: Scheduled gives the start, and ScheduleDone the last step and
// the lateness. On Stopped or a later failure, played holds a new start only.
OutsideLink::Play OutsideLink::PlayPlan(unsigned board, const TimedPlan &plan, Played &played, std::string &why,
                                       const std::function<bool()> &stopped)
{
    auto start = Schedule(board, plan, 0, why);
    if (!start)
        return Play::Failed;
    played.start = *start;
    for (;;) {
        pollfd watched{socket_, POLLIN, 0};
        // Returns without telling the host; the plan goes on until the caller destroys the link.
        if (stopped && stopped())
            return Play::Stopped;
        if (poll(&watched, 1, 100) <= 0)
            continue;
        auto done = Await(socket_, wire::MessageType::ScheduleDone, noSuchBoard_, why);
        if (!done) {
            if (why == "the host ended the connection")
                why = kWentAway;
            return Play::Failed;
        }
        auto body = wire::FixedPart<wire::ScheduleDoneBody>(*done);
        played.lastStep = body.lastStep;
        played.worstLateness = body.worstLateness;
        return Play::Played;
    }
}

bool OutsideLink::ReadDebug(bool follow, const std::function<bool(std::string_view text)> &text, std::string &why,
                            const std::function<bool()> &stopped)
{
    wire::ReadDebugBody body{follow ? 1u : 0u, 0};
    if (!SendMessage(socket_, wire::Encode<wire::MessageType::ReadDebug>(nextTag_++, body))) {
        why = std::string("send: ") + std::strerror(errno);
        return false;
    }
    for (;;) {
        // Without a stop function there is nothing to ask between messages, so the poll is skipped
        // and the receive below blocks. With one, it is asked before each poll, at most about 100
        // ms apart while the host is silent.
        if (stopped) {
            pollfd watched{socket_, POLLIN, 0};
            if (stopped())
                return true;
            if (poll(&watched, 1, 100) <= 0)
                continue;
        }
        Received received = ReceiveMessage(socket_);
        if (received.fd >= 0)
            close(received.fd);
        if (received.result != ReceiveResult::Message) {
            // Only a follow expects an open-ended stream, so only there does a closed connection
            // mean that the host went away.
            why = follow && received.result == ReceiveResult::Closed ? kWentAway : ReceiveFailure(received);
            return false;
        }
        // A follow ends when the host stops: that is its normal end.
        if (received.message.type == wire::MessageType::Goodbye && follow) {
            hostStopped_ = true;
            return true;
        }
        // DebugEnd closes a plain read, as Goodbye does a follow. Either one in the other mode
        // falls through to the error below: a Goodbye during a plain read means that the output so
        // far was not all in.
        if (received.message.type == wire::MessageType::DebugEnd && !follow)
            return true;
        if (received.message.type != wire::MessageType::DebugText) {
            why = "the host answered with a message of another kind";
            return false;
        }
        // A view into the received message, valid only during the call: a callback that keeps the
        // text must copy it. The length comes from the body, so no terminator is needed.
        std::string_view piece(reinterpret_cast<const char *>(received.message.body.data()),
                               received.message.body.size());
        if (!text(piece))
            return true;
    }
}

} // namespace ntsim::host

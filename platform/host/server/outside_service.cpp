#include "outside_service.h"

#include "outside_wire.h"
#include "stimulus_scheduler.h"
#include "socket_io.h"
#include "thread_start.h"

#include <ntdef.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/machine_clock.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace ntsim::host {
namespace {

using namespace std::chrono_literals;

// How long the debug output's follower waits before it looks for more text.
constexpr auto kDebugFollowPoll = 20ms;
// Events a watcher may be behind by before the host drops them for it.
constexpr size_t kMaxQueuedEvents = 1 << 16;
constexpr size_t kEventsPerMessage =
    (wire::kMaxMessage - sizeof(wire::MessageHeader) - sizeof(wire::EventsBody)) / sizeof(wire::EventRecord);
constexpr size_t kTextPerMessage = wire::kMaxMessage - sizeof(wire::MessageHeader);

std::optional<unsigned> BoardOfSlot(const std::vector<unsigned> &slots, unsigned slot)
{
    for (unsigned board = 0; board < slots.size(); ++board)
        if (slots[board] == slot)
            return board;
    return std::nullopt;
}

wire::BoardRecord Record(unsigned board, unsigned slot, const std::array<LineState, kLineCount> &lines)
{
    wire::BoardRecord record{board, slot, {}};
    for (unsigned index = 0; index < kLineCount; ++index) {
        const LineState &line = lines[index];
        record.lines[index] = {line.level,
                               static_cast<uint8_t>(line.source),
                               line.latch,
                               static_cast<uint8_t>(line.role.mode),
                               static_cast<uint8_t>(line.role.direction),
                               static_cast<uint8_t>(line.role.signal),
                               static_cast<uint8_t>(line.contended ? 1 : 0),
                               0};
    }
    return record;
}

// The drive or condition records after a body of `board` and `count` (DriveLines, WaitLines);
// nothing, with `malformed` set, when the count does not fit them.
template <wire::MessageType type>
std::optional<std::vector<wire::DriveRecord>> DriveRecords(const wire::Message &message, const char *what,
                                                           std::string &malformed)
{
    auto body = wire::FixedPart<wire::Body<type>>(message);
    auto records = wire::RecordsOf<type>(message, body.count);
    if (body.count == 0 || body.count > wire::kMaxDrives || !records) {
        malformed = std::string("a ") + what + " whose count does not fit its records";
        return std::nullopt;
    }
    return records;
}

// The one player of every client's timed stimulus, on the machine's clock.
StimulusScheduler &Scheduler()
{
    static StimulusScheduler scheduler(TheMachineClock());
    return scheduler;
}

// The plan that Schedule's records describe, for the board in `slot` whose outside ends do
// `ends` now; nothing, with `malformed` set, when the records break the rules.
std::optional<StimulusPlan> PlanOf(const wire::ScheduleBody &body, std::span<const wire::StepRecord> records,
                                   unsigned slot, const Machine::OutsideEnds &ends, std::string &malformed)
{
    StimulusPlan plan;
    plan.period = body.period;
    plan.rounds = body.rounds;
    for (const wire::StepRecord &record : records) {
        if (record.port >= kPortCount || record.kind > wire::kStepRestore || record.reserved != 0 ||
            (!plan.steps.empty() && record.at < plan.steps.back().at)) {
            malformed = "a schedule with a step that does not exist or comes before the one ahead of it";
            return std::nullopt;
        }
        if (plan.steps.empty() || plan.steps.back().at != record.at)
            plan.steps.push_back({record.at, {}});
        auto &drives = plan.steps.back().drives;
        if (record.kind != wire::kStepRestore) {
            drives.push_back({slot, record.port, record.mask, record.levels, record.kind == wire::kStepRelease});
            continue;
        }
        const uint8_t driven = ends.driven[record.port] & record.mask;
        if (driven)
            drives.push_back({slot, record.port, driven, ends.levels[record.port], false});
        if (record.mask & ~driven)
            drives.push_back({slot, record.port, static_cast<uint8_t>(record.mask & ~driven), 0xFF, true});
    }
    if (body.rounds != 1 && (plan.period == 0 || plan.period < plan.steps.back().at)) {
        malformed = "a schedule that repeats without a period as long as its steps";
        return std::nullopt;
    }
    return plan;
}

std::vector<std::byte> FailedMessage(uint32_t tag, int32_t status, const std::string &text)
{
    return wire::Encode<wire::MessageType::Failed>(tag, wire::FailedBody{status}, text);
}

// The machine's clock, in nanoseconds: the time of watches and traces.
uint64_t HostNanoseconds()
{
    return TheMachineClock().Now();
}

} // namespace

// What streams to a client after a watch or a follow: events queued by the machine's observer
// calls (which must never wait) and sent by a thread of its own.
struct OutsideService::Stream final : MachineObserver {
    int socket;
    // Set when the stream ends, so that a send that waits for a slow client stops waiting.
    int stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool follows = false;
    Machine *machine = nullptr;
    std::vector<unsigned> slots;
    uint32_t what = 0;
    uint64_t debugPlace = 0;   // in the debug output, of the first byte not yet sent
    bool debugStarted = false; // whether anything was read yet
    // A wait: the board's slot, the lines it waits for, their levels as the machine last showed
    // them, and when they first held (kept by the observer calls, under the machine's lock).
    struct Condition {
        unsigned port;
        uint8_t mask;
        uint8_t levels;
    };
    std::vector<Condition> conditions;
    unsigned waitSlot = 0;
    Machine::SlotLines startLines; // filled in the step that the wait begins with
    bool levelsKnown = false;
    PortLevels waitLevels{};
    std::optional<uint64_t> heldAt;
    // A schedule: its id with the scheduler, and once played, when its last step was due and
    // how late the latest came.
    uint64_t scheduleId = 0;
    std::optional<wire::ScheduleDoneBody> played;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<wire::EventRecord> queue;
    uint32_t lost = 0;
    bool ending = false;
    bool watching = false; // Watching has gone: events may follow it
    std::thread thread;

    explicit Stream(int s) : socket(s) {}

    void Queue(const wire::EventRecord &record)
    {
        {
            std::lock_guard guard(lock);
            if (queue.size() >= kMaxQueuedEvents) {
                ++lost;
                return;
            }
            queue.push_back(record);
        }
        wake.notify_one();
    }

    static wire::EventRecord Stamped(unsigned board, wire::EventKind kind, uint64_t nanoseconds)
    {
        wire::EventRecord record{};
        record.nanoseconds = nanoseconds;
        record.board = board;
        record.kind = static_cast<uint8_t>(kind);
        return record;
    }

    bool Holds(const PortLevels &levels) const
    {
        return std::all_of(conditions.begin(), conditions.end(), [&levels](const Condition &condition) {
            return (levels[condition.port] & condition.mask) == (condition.levels & condition.mask);
        });
    }

    PortLevels StartLevels() const
    {
        PortLevels levels{};
        for (unsigned line = 0; line < kLineCount; ++line)
            levels[line / Ppi8255::kBitsPerPort] |=
                static_cast<uint8_t>((*startLines[waitSlot])[line].level << (line % Ppi8255::kBitsPerPort));
        return levels;
    }

    void OnLineChange(const LineChange &change, uint64_t nanoseconds) override
    {
        if (!conditions.empty()) {
            if (change.slot != waitSlot)
                return;
            if (!levelsKnown)
                waitLevels = StartLevels();
            levelsKnown = true;
            waitLevels[change.port] = static_cast<uint8_t>((waitLevels[change.port] & ~(1u << change.bit)) |
                                                           (change.to << change.bit));
            std::lock_guard guard(lock);
            if (!heldAt && Holds(waitLevels)) {
                heldAt = nanoseconds;
                wake.notify_one();
            }
            return;
        }
        if (!(what & wire::kWatchChanges))
            return;
        std::optional<unsigned> board = BoardOfSlot(slots, change.slot);
        if (!board)
            return;
        wire::EventRecord record = Stamped(*board, wire::EventKind::Change, nanoseconds);
        record.port = static_cast<uint8_t>(change.port);
        record.bit = static_cast<uint8_t>(change.bit);
        record.from = change.from;
        record.to = change.to;
        record.source = static_cast<uint8_t>(change.source);
        record.contended = change.contended ? 1 : 0;
        Queue(record);
    }

    void OnBoardCycle(const BoardCycle &cycle, uint64_t nanoseconds) override
    {
        if (!(what & wire::kWatchCycles))
            return;
        std::optional<unsigned> board = BoardOfSlot(slots, cycle.slot);
        if (!board)
            return;
        wire::EventRecord record = Stamped(*board, wire::EventKind::Cycle, nanoseconds);
        record.offset = static_cast<uint8_t>(cycle.offset);
        record.value = cycle.value;
        record.write = cycle.write ? 1 : 0;
        Queue(record);
    }

    // A client that cannot be reached any more is ended: its connection closes on both sides,
    // and its session runs down.
    void Abandon() { shutdown(socket, SHUT_RDWR); }

    // Sends all of a message however slowly the client reads: meanwhile the machine's events
    // are queued, and dropped and counted beyond the queue's room. False when the client is
    // gone or the stream ends.
    bool SendPatiently(const std::vector<std::byte> &bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            pollfd watched[2] = {{socket, POLLOUT, 0}, {stopEvent, POLLIN, 0}};
            if (poll(watched, 2, -1) < 0 && errno != EINTR)
                return false;
            if (watched[1].revents)
                return false;
            if (watched[0].revents & (POLLERR | POLLHUP))
                return false;
        }
        return true;
    }

    void SendEvents()
    {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return ending || (watching && (!queue.empty() || lost)); });
            if (ending)
                return;
            size_t count = std::min(queue.size(), kEventsPerMessage);
            std::vector<wire::EventRecord> batch(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(count));
            queue.erase(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(count));
            wire::EventsBody body{static_cast<uint32_t>(count), lost};
            lost = 0;
            guard.unlock();
            bool sent = SendPatiently(wire::EncodeRecords<wire::MessageType::Events>(0, body, batch));
            guard.lock();
            if (!sent)
                return ending ? void() : Abandon();
        }
    }

    // Sends the text written since the last call; false when the client cannot be reached.
    // The first call sends all that is kept; a later one that finds text gone before it could
    // be sent (the kept text is cut at its front when a sink takes it) says so in one line.
    bool SendNewDebugText(bool patiently = true)
    {
        kernel::DebugReading reading = kernel::DebugOutputAfter(debugPlace);
        std::string text;
        if (debugStarted && reading.missed != 0)
            text = "ntsim: " + std::to_string(reading.missed) + " bytes of debug output were cut before they could be sent\n";
        text += reading.text;
        debugStarted = true;
        debugPlace = reading.next;
        for (size_t from = 0; from < text.size();) {
            size_t size = std::min(kTextPerMessage, text.size() - from);
            std::span<const std::byte> chunk(reinterpret_cast<const std::byte *>(text.data() + from), size);
            std::vector<std::byte> message = wire::Encode<wire::MessageType::DebugText>(0, chunk);
            if (!(patiently ? SendPatiently(message) : SendMessage(socket, message)))
                return false;
            from += size;
        }
        return true;
    }

    // Sends ScheduleDone once the plan was played (or ends with the stream).
    void AwaitPlayed(uint32_t tag)
    {
        std::unique_lock guard(lock);
        wake.wait(guard, [this] { return ending || played; });
        if (ending)
            return;
        wire::ScheduleDoneBody done = *played;
        guard.unlock();
        if (!SendPatiently(wire::Encode<wire::MessageType::ScheduleDone>(tag, done)))
            Abandon();
    }

    // Sends LinesHeld once the lines hold (or ends with the stream).
    void AwaitHeld(uint32_t tag)
    {
        std::unique_lock guard(lock);
        wake.wait(guard, [this] { return ending || heldAt; });
        if (ending)
            return;
        wire::LinesHeldBody held{*heldAt};
        guard.unlock();
        if (!SendPatiently(wire::Encode<wire::MessageType::LinesHeld>(tag, held)))
            Abandon();
    }

    void FollowDebug()
    {
        std::unique_lock guard(lock);
        while (!ending) {
            guard.unlock();
            bool sent = SendNewDebugText();
            guard.lock();
            if (!sent)
                return ending ? void() : Abandon();
            wake.wait_for(guard, kDebugFollowPoll, [this] { return ending; });
        }
    }

    // Stops hearing the machine and ends the sending thread; what it had not sent stays queued.
    void Stop()
    {
        if (scheduleId != 0)
            Scheduler().Cancel(scheduleId);
        scheduleId = 0;
        if (machine)
            machine->RemoveObserver(this);
        machine = nullptr;
        {
            std::lock_guard guard(lock);
            ending = true;
        }
        wake.notify_all();
        uint64_t one = 1;
        (void)!write(stopEvent, &one, sizeof one);
        if (thread.joinable())
            thread.join();
    }

    // The host's stop: what is still to send (the events queued, the last debug text), then the
    // goodbye that tells the client that the host stopped rather than died. Each send waits for
    // the client no longer than the socket's send limit.
    void SayGoodbye()
    {
        Stop();
        bool sent = true;
        if (follows)
            sent = SendNewDebugText(false);
        while (sent && (!queue.empty() || lost)) {
            size_t count = std::min(queue.size(), kEventsPerMessage);
            std::vector<wire::EventRecord> batch(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(count));
            queue.erase(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(count));
            wire::EventsBody body{static_cast<uint32_t>(count), lost};
            lost = 0;
            sent = SendMessage(socket, wire::EncodeRecords<wire::MessageType::Events>(0, body, batch));
        }
        if (sent)
            SendMessage(socket, wire::Encode<wire::MessageType::Goodbye>(0));
    }

    ~Stream() override
    {
        Stop();
        close(stopEvent);
    }
};

OutsideService::OutsideService(int socket) : socket_(socket) {}

OutsideService::~OutsideService() = default;

bool OutsideService::Follows() const { return stream_ && stream_->follows; }

void OutsideService::SayGoodbye()
{
    if (stream_)
        stream_->SayGoodbye();
}

bool OutsideService::Reply(const std::vector<std::byte> &bytes) { return SendMessage(socket_, bytes); }

bool OutsideService::Handle(const wire::Message &message, std::string &malformed)
{
    if (stream_) {
        malformed = "a message after a watch or a follow began";
        return false;
    }
    Machine *machine = kernel::BootedMachine();
    if (message.type == wire::MessageType::ReadDebug) {
        auto body = wire::FixedPart<wire::ReadDebugBody>(message);
        if (body.follow > 1 || body.reserved != 0) {
            malformed = "a debug output request that this version does not know";
            return false;
        }
        auto stream = std::make_unique<Stream>(socket_);
        if (!stream->SendNewDebugText())
            return false;
        if (!body.follow)
            return Reply(wire::Encode<wire::MessageType::DebugEnd>(message.tag));
        stream->follows = true;
        Stream *running = stream.get();
        if (!StartThread(running->thread, [running] { running->FollowDebug(); }))
            return Reply(FailedMessage(message.tag, STATUS_INSUFFICIENT_RESOURCES,
                                       "the host cannot start a thread to follow the debug output"));
        stream_ = std::move(stream);
        return true;
    }
    if (machine == nullptr)
        return Reply(FailedMessage(message.tag, STATUS_NO_SUCH_DEVICE, "the host has no machine"));
    std::vector<unsigned> slots = machine->BoardSlots();

    auto boardRecords = [&](uint32_t board) {
        std::vector<wire::BoardRecord> records;
        for (unsigned b = 0; b < slots.size(); ++b) {
            if (board != wire::kAllBoards && board != b)
                continue;
            if (auto lines = machine->LineStates(slots[b]))
                records.push_back(Record(b, slots[b], *lines));
        }
        return records;
    };
    auto noSuchBoard = [&](uint32_t board) {
        return Reply(FailedMessage(message.tag, STATUS_NO_SUCH_DEVICE, "no board " + std::to_string(board) + " (the machine has " +
                                                    std::to_string(slots.size()) + ")"));
    };

    switch (message.type) {
    case wire::MessageType::ReadLines: {
        auto body = wire::FixedPart<wire::ReadLinesBody>(message);
        if (body.reserved != 0) {
            malformed = "a lines request that this version does not know";
            return false;
        }
        if (body.board != wire::kAllBoards && body.board >= slots.size())
            return noSuchBoard(body.board);
        auto records = boardRecords(body.board);
        wire::LinesBody lines{static_cast<uint32_t>(records.size()), 0};
        return Reply(wire::EncodeRecords<wire::MessageType::Lines>(message.tag, lines, records));
    }
    case wire::MessageType::ReadBoards: {
        auto body = wire::FixedPart<wire::ReadBoardsBody>(message);
        if (body.reserved[0] != 0 || body.reserved[1] != 0) {
            malformed = "a boards request that this version does not know";
            return false;
        }
        std::vector<wire::BoardSettingsRecord> records;
        for (unsigned b = 0; b < slots.size(); ++b) {
            auto pos = machine->PosData(slots[b]);
            const BoardSettings settings = SettingsFromPos({(*pos)[2], (*pos)[3], (*pos)[4], (*pos)[5]});
            records.push_back({b, slots[b], settings.base, settings.irq, static_cast<uint8_t>(settings.enabled), 0});
        }
        wire::BoardsBody boards{static_cast<uint32_t>(records.size()), 0};
        return Reply(wire::EncodeRecords<wire::MessageType::Boards>(message.tag, boards, records));
    }
    case wire::MessageType::ReadNames: {
        auto body = wire::FixedPart<wire::ReadNamesBody>(message);
        if (body.reserved != 0) {
            malformed = "a names request that this version does not know";
            return false;
        }
        if (body.board != wire::kAllBoards && body.board >= slots.size())
            return noSuchBoard(body.board);
        std::vector<wire::NameRecord> records;
        for (unsigned b = 0; b < slots.size(); ++b) {
            if (body.board != wire::kAllBoards && body.board != b)
                continue;
            for (const SlotConfig &slot : machine->Config().slots) {
                if (slot.number != slots[b])
                    continue;
                for (const LineNaming &naming : slot.names) {
                    wire::NameRecord record{b, static_cast<uint8_t>(naming.port), naming.mask,
                                            static_cast<uint8_t>(naming.name.size()), 0, {}};
                    naming.name.copy(record.name, sizeof record.name);
                    records.push_back(record);
                }
            }
        }
        wire::NamesBody names{static_cast<uint32_t>(records.size()), 0};
        return Reply(wire::EncodeRecords<wire::MessageType::Names>(message.tag, names, records));
    }
    case wire::MessageType::DriveLines: {
        auto body = wire::FixedPart<wire::DriveLinesBody>(message);
        auto records = DriveRecords<wire::MessageType::DriveLines>(message, "drive of lines", malformed);
        if (!records)
            return false;
        if (body.board >= slots.size())
            return noSuchBoard(body.board);
        std::vector<OutsideDrive> drives;
        for (const wire::DriveRecord &record : *records) {
            if (record.port >= kPortCount || record.release > 1) {
                malformed = "a drive of a port or kind that does not exist";
                return false;
            }
            drives.push_back({slots[body.board], record.port, record.mask, record.levels, record.release == 1});
        }
        if (!machine->DriveOutside(drives))
            return Reply(FailedMessage(message.tag, STATUS_INVALID_PARAMETER, "the machine refused the drive"));
        auto after = boardRecords(body.board);
        wire::LinesBody lines{static_cast<uint32_t>(after.size()), 0};
        return Reply(wire::EncodeRecords<wire::MessageType::Lines>(message.tag, lines, after));
    }
    case wire::MessageType::Watch: {
        auto body = wire::FixedPart<wire::WatchBody>(message);
        if (body.what == 0 || (body.what & ~(wire::kWatchChanges | wire::kWatchCycles)) || body.reserved != 0) {
            malformed = "a watch of something that this version does not know";
            return false;
        }
        auto stream = std::make_unique<Stream>(socket_);
        stream->what = body.what;
        stream->slots = slots;
        stream->machine = machine;
        // The lines as the watch begins, taken in the step that starts it: each later change is
        // an event, and the events, applied in order after the lines, end where the board is.
        Machine::SlotLines now;
        machine->AddObserver(stream.get(), &now);
        // The sender starts before Watching goes, so that a thread that cannot start is still an
        // answer; it sends nothing until Watching is out.
        Stream *running = stream.get();
        if (!StartThread(running->thread, [running] { running->SendEvents(); }))
            return Reply(FailedMessage(message.tag, STATUS_INSUFFICIENT_RESOURCES,
                                       "the host cannot start a thread for this watch"));
        wire::WatchingBody watching{HostNanoseconds(), 0, 0};
        std::vector<wire::BoardRecord> records;
        for (unsigned b = 0; b < slots.size(); ++b)
            if (now[slots[b]])
                records.push_back(Record(b, slots[b], *now[slots[b]]));
        watching.count = static_cast<uint32_t>(records.size());
        if (!Reply(wire::EncodeRecords<wire::MessageType::Watching>(message.tag, watching, records)))
            return false;
        {
            std::lock_guard guard(running->lock);
            running->watching = true;
        }
        running->wake.notify_one();
        stream_ = std::move(stream);
        return true;
    }
    case wire::MessageType::Schedule: {
        auto body = wire::FixedPart<wire::ScheduleBody>(message);
        auto steps = wire::RecordsOf<wire::MessageType::Schedule>(message, body.count);
        if (body.count == 0 || !steps || (body.flags & ~wire::kScheduleKept)) {
            malformed = "a schedule whose count does not fit its steps";
            return false;
        }
        const std::vector<wire::StepRecord> &records = *steps;
        if (body.board >= slots.size())
            return noSuchBoard(body.board);
        const unsigned slot = slots[body.board];
        auto plan = PlanOf(body, records, slot, *machine->OutsideEndsOf(slot), malformed);
        if (!plan)
            return false;
        if (body.flags & wire::kScheduleKept) {
            // Nothing would end a kept plan that repeats for ever but the host's stop.
            if (plan->rounds == 0)
                return Reply(FailedMessage(message.tag, STATUS_INVALID_PARAMETER,
                                           "a plan that repeats until it is ended cannot be left to the host"));
            uint64_t start = 0;
            const uint64_t id = Scheduler().Play(*machine, std::move(*plan), [](uint64_t, uint64_t) {}, start);
            if (id == 0)
                return Reply(FailedMessage(message.tag, STATUS_INSUFFICIENT_RESOURCES,
                                           "the host cannot start the thread that plays schedules"));
            Scheduler().AwaitTakenUp(id);
            return Reply(wire::Encode<wire::MessageType::Scheduled>(message.tag, wire::ScheduledBody{start}));
        }
        auto stream = std::make_unique<Stream>(socket_);
        Stream *running = stream.get();
        const uint32_t tag = message.tag;
        if (!StartThread(running->thread, [running, tag] { running->AwaitPlayed(tag); }))
            return Reply(FailedMessage(message.tag, STATUS_INSUFFICIENT_RESOURCES,
                                       "the host cannot start a thread for this schedule"));
        uint64_t start = 0;
        // Scheduled goes before ScheduleDone: the stream's thread sends nothing until it is out.
        std::unique_lock guard(running->lock);
        running->scheduleId = Scheduler().Play(
            *machine, std::move(*plan),
            [running](uint64_t lastStep, uint64_t worstLateness) {
                {
                    std::lock_guard done(running->lock);
                    running->played = wire::ScheduleDoneBody{lastStep, worstLateness};
                }
                running->wake.notify_one();
            },
            start);
        if (running->scheduleId == 0) {
            guard.unlock();
            return Reply(FailedMessage(message.tag, STATUS_INSUFFICIENT_RESOURCES,
                                       "the host cannot start the thread that plays schedules"));
        }
        bool replied = Reply(wire::Encode<wire::MessageType::Scheduled>(message.tag, wire::ScheduledBody{start}));
        guard.unlock();
        stream_ = std::move(stream);
        return replied;
    }
    case wire::MessageType::WaitLines: {
        auto body = wire::FixedPart<wire::WaitLinesBody>(message);
        auto records = DriveRecords<wire::MessageType::WaitLines>(message, "wait for lines", malformed);
        if (!records)
            return false;
        auto stream = std::make_unique<Stream>(socket_);
        for (const wire::DriveRecord &record : *records) {
            if (record.port >= kPortCount || record.release != 0) {
                malformed = "a wait for a port or kind that does not exist";
                return false;
            }
            stream->conditions.push_back({record.port, record.mask, record.levels});
        }
        if (body.board >= slots.size())
            return noSuchBoard(body.board);
        stream->waitSlot = slots[body.board];
        stream->machine = machine;
        // The lines are looked at in the step that starts the watch of their changes; the
        // observer applies each later change to them.
        machine->AddObserver(stream.get(), &stream->startLines);
        const uint64_t begun = HostNanoseconds();
        if (stream->Holds(stream->StartLevels())) {
            std::lock_guard guard(stream->lock);
            if (!stream->heldAt)
                stream->heldAt = begun;
        }
        Stream *running = stream.get();
        const uint32_t tag = message.tag;
        if (!StartThread(running->thread, [running, tag] { running->AwaitHeld(tag); }))
            return Reply(FailedMessage(message.tag, STATUS_INSUFFICIENT_RESOURCES,
                                       "the host cannot start a thread for this wait"));
        stream_ = std::move(stream);
        return true;
    }
    default:
        malformed = "a message that a client does not send";
        return false;
    }
}

} // namespace ntsim::host

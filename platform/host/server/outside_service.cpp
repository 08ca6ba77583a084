#include "outside_service.h"

#include "outside_wire.h"
#include "socket_io.h"
#include "thread_start.h"

#include <ntdef.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <sys/socket.h>

#include <algorithm>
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

const auto kHostStart = std::chrono::steady_clock::now();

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
                               {}};
    }
    return record;
}

template <typename Fixed, typename Item>
std::vector<std::byte> WithItems(wire::MessageType type, uint32_t tag, const Fixed &fixed,
                                 const std::vector<Item> &items)
{
    std::string_view bytes(reinterpret_cast<const char *>(items.data()), items.size() * sizeof(Item));
    return wire::Encode(type, tag, fixed, bytes);
}

std::vector<std::byte> FailedMessage(uint32_t tag, int32_t status, const std::string &text)
{
    return wire::Encode(wire::MessageType::Failed, tag, wire::FailedBody{status}, text);
}

} // namespace

uint64_t HostNanoseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - kHostStart).count());
}

// What streams to a client after a watch or a follow: events queued by the machine's observer
// calls (which must never wait) and sent by a thread of its own.
struct OutsideService::Stream final : MachineObserver {
    int socket;
    Machine *machine = nullptr;
    std::vector<unsigned> slots;
    uint32_t what = 0;
    uint64_t debugPlace = 0;   // in the debug output, of the first byte not yet sent
    bool debugStarted = false; // whether anything was read yet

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

    static wire::EventRecord Stamped(unsigned board, wire::EventKind kind)
    {
        wire::EventRecord record{};
        record.nanoseconds = HostNanoseconds();
        record.board = board;
        record.kind = static_cast<uint8_t>(kind);
        return record;
    }

    void OnLineChange(const LineChange &change) override
    {
        if (!(what & wire::kWatchChanges))
            return;
        std::optional<unsigned> board = BoardOfSlot(slots, change.slot);
        if (!board)
            return;
        wire::EventRecord record = Stamped(*board, wire::EventKind::Change);
        record.port = static_cast<uint8_t>(change.port);
        record.bit = static_cast<uint8_t>(change.bit);
        record.from = change.from;
        record.to = change.to;
        record.source = static_cast<uint8_t>(change.source);
        Queue(record);
    }

    void OnBoardCycle(const BoardCycle &cycle) override
    {
        if (!(what & wire::kWatchCycles))
            return;
        std::optional<unsigned> board = BoardOfSlot(slots, cycle.slot);
        if (!board)
            return;
        wire::EventRecord record = Stamped(*board, wire::EventKind::Cycle);
        record.offset = static_cast<uint8_t>(cycle.offset);
        record.value = cycle.value;
        record.write = cycle.write ? 1 : 0;
        Queue(record);
    }

    // A client that stopped reading (a send that timed out may have left half a message) is
    // ended: its connection closes on both sides, and its session runs down.
    void Abandon() { shutdown(socket, SHUT_RDWR); }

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
            bool sent = SendMessage(socket, WithItems(wire::MessageType::Events, 0, body, batch));
            guard.lock();
            if (!sent)
                return Abandon();
        }
    }

    // Sends the text written since the last call; false when the client cannot be reached.
    // The first call sends all that is kept; a later one that finds text gone before it could
    // be sent (the kept text is cut at its front when a sink takes it) says so in one line.
    bool SendNewDebugText()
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
            if (!SendMessage(socket, wire::EncodeRaw(wire::MessageType::DebugText, 0, chunk)))
                return false;
            from += size;
        }
        return true;
    }

    void FollowDebug()
    {
        std::unique_lock guard(lock);
        while (!ending) {
            guard.unlock();
            bool sent = SendNewDebugText();
            guard.lock();
            if (!sent)
                return Abandon();
            wake.wait_for(guard, kDebugFollowPoll, [this] { return ending; });
        }
    }

    ~Stream() override
    {
        if (machine)
            machine->RemoveObserver(this);
        {
            std::lock_guard guard(lock);
            ending = true;
        }
        wake.notify_all();
        // A send that waits for a slow client ends with the socket's send timeout.
        if (thread.joinable())
            thread.join();
    }
};

OutsideService::OutsideService(int socket) : socket_(socket) {}

OutsideService::~OutsideService() = default;

bool OutsideService::Serves(wire::MessageType type)
{
    switch (type) {
    case wire::MessageType::ReadLines:
    case wire::MessageType::DriveLines:
    case wire::MessageType::Watch:
    case wire::MessageType::ReadDebug: return true;
    default: return false;
    }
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
        if (body.follow > 1 || body.reserved != 0 || message.body.size() != sizeof body) {
            malformed = "a debug output request that this version does not know";
            return false;
        }
        auto stream = std::make_unique<Stream>(socket_);
        if (!stream->SendNewDebugText())
            return false;
        if (!body.follow)
            return Reply(wire::EncodeRaw(wire::MessageType::DebugEnd, message.tag, {}));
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
        if (body.reserved != 0 || message.body.size() != sizeof body) {
            malformed = "a lines request that this version does not know";
            return false;
        }
        if (body.board != wire::kAllBoards && body.board >= slots.size())
            return noSuchBoard(body.board);
        auto records = boardRecords(body.board);
        wire::LinesBody lines{static_cast<uint32_t>(records.size()), 0};
        return Reply(WithItems(wire::MessageType::Lines, message.tag, lines, records));
    }
    case wire::MessageType::DriveLines: {
        auto body = wire::FixedPart<wire::DriveLinesBody>(message);
        size_t items = message.body.size() - sizeof body;
        if (body.count == 0 || body.count > wire::kMaxDrives || items != body.count * sizeof(wire::DriveRecord)) {
            malformed = "a drive of lines whose count does not fit its records";
            return false;
        }
        std::vector<wire::DriveRecord> records(body.count);
        std::memcpy(records.data(), message.body.data() + sizeof body, items);
        if (body.board >= slots.size())
            return noSuchBoard(body.board);
        std::vector<OutsideDrive> drives;
        for (const wire::DriveRecord &record : records) {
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
        return Reply(WithItems(wire::MessageType::Lines, message.tag, lines, after));
    }
    case wire::MessageType::Watch: {
        auto body = wire::FixedPart<wire::WatchBody>(message);
        if (body.what == 0 || (body.what & ~(wire::kWatchChanges | wire::kWatchCycles)) || body.reserved != 0 ||
            message.body.size() != sizeof body) {
            malformed = "a watch of something that this version does not know";
            return false;
        }
        auto stream = std::make_unique<Stream>(socket_);
        stream->what = body.what;
        stream->slots = slots;
        stream->machine = machine;
        // Observed first, then read: a change in between is both in the lines and an event, and
        // the events, applied in order after the lines, end where the board is.
        machine->AddObserver(stream.get());
        // The sender starts before Watching goes, so that a thread that cannot start is still an
        // answer; it sends nothing until Watching is out.
        Stream *running = stream.get();
        if (!StartThread(running->thread, [running] { running->SendEvents(); }))
            return Reply(FailedMessage(message.tag, STATUS_INSUFFICIENT_RESOURCES,
                                       "the host cannot start a thread for this watch"));
        wire::WatchingBody watching{HostNanoseconds(), 0, 0};
        auto records = boardRecords(wire::kAllBoards);
        watching.count = static_cast<uint32_t>(records.size());
        if (!Reply(WithItems(wire::MessageType::Watching, message.tag, watching, records)))
            return false;
        {
            std::lock_guard guard(running->lock);
            running->watching = true;
        }
        running->wake.notify_one();
        stream_ = std::move(stream);
        return true;
    }
    default:
        malformed = "a message that a client does not send";
        return false;
    }
}

} // namespace ntsim::host

#include <ntsim/host_client.h>

#include "channel.h"
#include "greeting.h"
#include "socket_io.h"
#include "wire.h"

#include <ntdef.h>
#include <ntsim/process.h>
#include <ntsim/transfer_method.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ntsim::host::client {
namespace {

using namespace std::chrono_literals;

// A host's handles go back to the caller with the connection's number in their top bits, so
// that a handle of a host that has gone is never sent to its successor.
constexpr int kGenerationShift = 48;
constexpr uint64_t kHostHandleMask = (uint64_t{1} << kGenerationShift) - 1;

// How long a caller spins for its reply before it sleeps, at the least and at the most
// (SpinPolicy), and how often a sleeping caller looks whether the host is still there. A request
// that had to wake the host's thread sleeps at once: its reply comes after that wake-up, later
// than any spin would be worth.
constexpr auto kReplySpinLeast = 1us;
constexpr auto kReplySpinMost = 50us;
constexpr auto kHostCheck = 10ms;

struct Connection;

struct Channel {
    ChannelMapping mapping;
    uint32_t sequence = 0;
    SpinPolicy replySpin{kReplySpinLeast, kReplySpinMost};
    std::shared_ptr<Connection> connection;
};

struct Connection {
    int socket = -1;
    uint16_t generation = 0;
    uint64_t clientId = 0;
    std::atomic<bool> lost{false};
    std::atomic<bool> abandoned{false}; // a forked child's copy: touched no more
    std::mutex setupLock;               // one set-up exchange on the socket at a time
    std::mutex poolLock;
    std::vector<std::unique_ptr<Channel>> idle; // channels of threads that ended
    unsigned channels = 0;

    ~Connection()
    {
        if (socket >= 0)
            close(socket);
    }
};

struct ClientState {
    std::mutex lock;
    std::shared_ptr<Connection> current;
    uint16_t nextGeneration = 1;
    bool reported = false; // the loss of the current host has been told
};

const char *HostPath()
{
    static const char *path = [] {
        const char *value = getenv("NTSIM_HOST");
        return value != nullptr && value[0] != '\0' ? strdup(value) : nullptr;
    }();
    return path;
}

void ForgetParentsHost();

// The room's state is the client of the moment: a child of a fork starts a client of its own.
ClientState *&StatePointer()
{
    struct Current {
        ClientState *client = new ClientState;
    };
    static Current &current = process::Enter<Current>(process::Room::HostClient, {.childAfterFork = ForgetParentsHost});
    return current.client;
}

void ForgetParentsHost()
{
    // The child shares the parent's socket and request areas; it must use neither. What the
    // parent's threads held stays where it is: their locks may be held for ever here.
    ClientState *old = StatePointer(); // left as it is, for the reason above
    auto *fresh = new ClientState;
    if (old->current) {
        old->current->abandoned = true;
        close(old->current->socket);
        old->current->socket = -1;
    }
    fresh->nextGeneration = old->nextGeneration;
    StatePointer() = fresh;
}

ClientState &State()
{
    return *StatePointer();
}

// Says on standard error, once for each host lost, which socket failed and why.
void ReportLoss(ClientState &state, const std::string &why)
{
    if (state.reported)
        return;
    state.reported = true;
    fprintf(stderr, "ntsim: NTSIM_HOST=%s: %s\n", HostPath(), why.c_str());
}

void MarkLost(const std::shared_ptr<Connection> &connection, const std::string &why)
{
    if (connection->abandoned || connection->lost.exchange(true))
        return;
    ClientState &state = State();
    std::lock_guard guard(state.lock);
    if (state.current == connection)
        ReportLoss(state, why);
}

std::string Errno(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::shared_ptr<Connection> Connect(uint16_t generation, std::string &why)
{
    auto connection = std::make_shared<Connection>();
    connection->generation = generation;
    connection->socket = ConnectAndGreet(HostPath(), connection->clientId, why);
    return connection->socket < 0 ? nullptr : connection;
}

// The connection to serve a new open: the current one, or a new one when there is none or the
// last has been lost.
std::shared_ptr<Connection> ConnectionForOpen()
{
    ClientState &state = State();
    std::lock_guard guard(state.lock);
    if (state.current && !state.current->lost)
        return state.current;
    uint16_t generation = state.nextGeneration;
    std::string why;
    std::shared_ptr<Connection> connection = Connect(generation, why);
    if (!connection) {
        state.current.reset();
        ReportLoss(state, why);
        return nullptr;
    }
    state.nextGeneration = static_cast<uint16_t>(generation + 1 == 0 ? 1 : generation + 1);
    state.current = connection;
    state.reported = false;
    return connection;
}

bool Serves(const Connection &connection, uint64_t fileHandle)
{
    return !connection.lost && connection.generation == fileHandle >> kGenerationShift;
}

// The connection that a handle came from, while it lasts.
std::shared_ptr<Connection> ConnectionOf(uint64_t fileHandle)
{
    ClientState &state = State();
    std::lock_guard guard(state.lock);
    if (!state.current || !Serves(*state.current, fileHandle))
        return nullptr;
    return state.current;
}

// A new area, handed to the host; nothing, with `status` set, when either side has no room.
std::unique_ptr<Channel> SetUpChannel(const std::shared_ptr<Connection> &connection, int32_t &status)
{
    auto channel = std::make_unique<Channel>();
    channel->connection = connection;
    std::string error;
    channel->mapping = ChannelMapping::Create(error);
    status = STATUS_INSUFFICIENT_RESOURCES;
    if (!channel->mapping.Valid())
        return nullptr;
    std::lock_guard setup(connection->setupLock);
    wire::AttachChannelBody body{wire::kChannelSize, 0};
    if (!SendMessage(connection->socket, wire::Encode<wire::MessageType::AttachChannel>(0, body),
                     channel->mapping.Fd())) {
        MarkLost(connection, Errno("send"));
        status = STATUS_PIPE_DISCONNECTED;
        return nullptr;
    }
    channel->mapping.CloseFd();
    Received answer = ReceiveMessage(connection->socket);
    if (answer.fd >= 0)
        close(answer.fd);
    if (answer.result != ReceiveResult::Message || answer.message.type != wire::MessageType::ChannelAttached) {
        MarkLost(connection, answer.result == ReceiveResult::Closed ? "the host ended the connection"
                                                                     : "setting up a request area: " + answer.error);
        status = STATUS_PIPE_DISCONNECTED;
        return nullptr;
    }
    auto attached = wire::FixedPart<wire::ChannelAttachedBody>(answer.message);
    if (!NT_SUCCESS(attached.status)) {
        status = attached.status;
        return nullptr;
    }
    return channel;
}

bool HostStillThere(const std::shared_ptr<Connection> &connection)
{
    if (connection->lost)
        return false;
    pollfd watch{connection->socket, POLLRDHUP, 0};
    if (poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))) {
        MarkLost(connection, "the host ended the connection");
        return false;
    }
    return true;
}

std::unique_ptr<Channel> AttachChannel(const std::shared_ptr<Connection> &connection, int32_t &status)
{
    {
        std::lock_guard pool(connection->poolLock);
        if (!connection->idle.empty()) {
            std::unique_ptr<Channel> channel = std::move(connection->idle.back());
            connection->idle.pop_back();
            return channel;
        }
        if (connection->channels >= wire::kMaxChannelsPerClient) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            return nullptr;
        }
        ++connection->channels;
    }
    std::unique_ptr<Channel> channel = SetUpChannel(connection, status);
    if (!channel) {
        // An area that the host could not take (it ran short) leaves room for a later one.
        std::lock_guard pool(connection->poolLock);
        --connection->channels;
    }
    return channel;
}

// This thread's request area; it goes back to its connection's idle ones when the thread ends.
struct ThreadChannel {
    std::unique_ptr<Channel> channel;
    ~ThreadChannel() { Release(); }
    void Release()
    {
        if (!channel)
            return;
        std::shared_ptr<Connection> connection = channel->connection;
        if (connection->abandoned) {
            (void)channel.release(); // a forked child's copy: its locks are not ours to take
            return;
        }
        if (connection->lost) {
            channel.reset();
            return;
        }
        std::lock_guard pool(connection->poolLock);
        connection->idle.push_back(std::move(channel));
    }
};
thread_local ThreadChannel threadChannel;

Channel *ChannelFor(const std::shared_ptr<Connection> &connection, int32_t &status)
{
    if (threadChannel.channel && threadChannel.channel->connection != connection)
        threadChannel.Release();
    if (!threadChannel.channel)
        threadChannel.channel = AttachChannel(connection, status);
    return threadChannel.channel.get();
}

// Where a request on a handle goes: the thread's channel when it is of the handle's connection
// (found without the state's lock, as a thread's requests mostly are), else that connection,
// whose channel is set up once the request has passed its checks.
struct Route {
    Channel *channel = nullptr;
    std::shared_ptr<Connection> connection;

    explicit operator bool() const { return channel != nullptr || connection != nullptr; }
    Channel *Take(int32_t &status) { return channel != nullptr ? channel : ChannelFor(connection, status); }
};

Route RouteOf(uint64_t fileHandle)
{
    Channel *own = threadChannel.channel.get();
    if (own != nullptr && !own->connection->abandoned && Serves(*own->connection, fileHandle))
        return {own, nullptr};
    return {nullptr, ConnectionOf(fileHandle)};
}

struct Reply {
    int32_t status = STATUS_PIPE_DISCONNECTED;
    uint32_t bytesReturned = 0;
    uint64_t fileHandle = 0;
};

// Sends the request that stands in the channel's area and waits for its reply.
bool Exchange(Channel &channel, wire::ReplyHeader &reply)
{
    wire::ChannelArea &area = channel.mapping.Area();
    // The host has answered every earlier request: its word holds the last one's number.
    const uint32_t previous = channel.sequence;
    const uint32_t sequence = ++channel.sequence;
    area.request.sequence.store(sequence, std::memory_order_seq_cst);
    const bool hostWoken = Signal(area.request);
    const std::shared_ptr<Connection> &connection = channel.connection;
    uint32_t seen = previous;
    for (;;) {
        auto hostGone = [&] { return !HostStillThere(connection); };
        if (!(hostWoken ? WaitForChange(area.reply, seen, 0ns, kHostCheck, hostGone)
                        : WaitForChange(area.reply, seen, channel.replySpin, kHostCheck, hostGone)))
            return false;
        seen = area.reply.sequence.load(std::memory_order_acquire);
        if (seen == sequence)
            break;
    }
    std::memcpy(&reply, &area.replyHeader, sizeof reply);
    return true;
}

// `output` takes the bytes returned, or all `outputLength` bytes when the request carried them.
template <typename Fill>
Reply Call(Route route, Fill fill, void *output = nullptr, uint32_t outputLength = 0, bool outputCarried = false)
{
    Reply result;
    if (!route)
        return result;
    Channel *channel = route.Take(result.status);
    if (channel == nullptr)
        return result;
    const std::shared_ptr<Connection> &connection = channel->connection;
    wire::ChannelArea &area = channel->mapping.Area();
    if (!fill(area)) {
        result.status = STATUS_ACCESS_VIOLATION;
        return result;
    }
    wire::ReplyHeader reply{};
    if (!Exchange(*channel, reply)) {
        result.status = STATUS_PIPE_DISCONNECTED;
        return result;
    }
    // The host's word is checked as the host checks ours.
    if (reply.bytesReturned > outputLength) {
        MarkLost(connection, "the host answered with more bytes than were asked for");
        return result;
    }
    const uint32_t given = outputCarried ? outputLength : reply.bytesReturned;
    if (given > 0 && output != nullptr)
        std::memcpy(output, area.replyData, given);
    result.status = reply.status;
    result.bytesReturned = reply.bytesReturned;
    result.fileHandle = reply.fileHandle;
    return result;
}

} // namespace

bool Hosted()
{
    return HostPath() != nullptr;
}

const char *HostSocketPath()
{
    return HostPath();
}

int32_t OpenFile(const char *ntPath, uint32_t desiredAccess, uint64_t *fileHandle)
{
    if (ntPath == nullptr || fileHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *fileHandle = 0;
    size_t length = strlen(ntPath);
    if (length == 0 || length >= wire::kMaxPath)
        return STATUS_OBJECT_NAME_INVALID;
    std::shared_ptr<Connection> connection = ConnectionForOpen();
    Reply reply = Call({nullptr, connection}, [&](wire::ChannelArea &area) {
        area.requestHeader = {static_cast<uint32_t>(wire::Operation::Open), desiredAccess, 0,
                              static_cast<uint32_t>(length), 0, 0, 0};
        std::memcpy(area.requestData, ntPath, length);
        return true;
    });
    if (!NT_SUCCESS(reply.status))
        return reply.status;
    if (reply.fileHandle == 0 || reply.fileHandle > kHostHandleMask) {
        MarkLost(connection, "the host answered with a handle out of range");
        return STATUS_PIPE_DISCONNECTED;
    }
    *fileHandle = uint64_t{connection->generation} << kGenerationShift | reply.fileHandle;
    return STATUS_SUCCESS;
}

int32_t DeviceIoControlFile(uint64_t fileHandle, uint32_t ioControlCode, const void *inputBuffer,
                            uint32_t inputLength, void *outputBuffer, uint32_t outputLength,
                            uint32_t *bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    Route route = RouteOf(fileHandle);
    if (!route)
        return STATUS_PIPE_DISCONNECTED;
    if (!CrossesProcesses(ioControlCode))
        return STATUS_NOT_IMPLEMENTED;
    // The bounds of the request area are this kernel's bounds on a transfer.
    if (inputLength > wire::kMaxTransfer || outputLength > wire::kMaxTransfer)
        return STATUS_INVALID_PARAMETER;
    uint32_t flags = (inputBuffer == nullptr ? wire::kInputAbsent : 0) |
                     (outputBuffer == nullptr ? wire::kOutputAbsent : 0);
    const bool carried = wire::CarriesOutput(ioControlCode, flags, outputLength);
    if (carried)
        flags |= wire::kOutputCarried;
    Reply reply = Call(
        std::move(route),
        [&](wire::ChannelArea &area) {
            area.requestHeader = {static_cast<uint32_t>(wire::Operation::DeviceControl), ioControlCode,
                                  fileHandle & kHostHandleMask, inputLength, outputLength, flags, 0};
            if (inputBuffer != nullptr && inputLength > 0)
                std::memcpy(area.requestData, inputBuffer, inputLength);
            if (carried)
                std::memcpy(area.replyData, outputBuffer, outputLength);
            return true;
        },
        outputBuffer, outputBuffer == nullptr ? 0 : outputLength, carried);
    if (bytesReturned != nullptr)
        *bytesReturned = reply.bytesReturned;
    return reply.status;
}

int32_t CloseFile(uint64_t fileHandle)
{
    Reply reply = Call(RouteOf(fileHandle), [&](wire::ChannelArea &area) {
        area.requestHeader = {static_cast<uint32_t>(wire::Operation::Close), 0, fileHandle & kHostHandleMask, 0, 0,
                              0, 0};
        return true;
    });
    return reply.status;
}

} // namespace ntsim::host::client

// The host's serving side: one thread accepts, one thread for each client's socket, one thread
// for each request area of a client thread. A client's threads never wait for one another's
// requests, and no client's requests wait for another client's.
#include "channel.h"
#include "clock_service.h"
#include "outside_service.h"
#include "window_relay.h"
#include "socket_io.h"
#include "thread_start.h"
#include "wire.h"

#include <ntsim/host_server.h>
#include <ntsim/kernel.h>
#include <ntsim/transfer_method.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace ntsim::host {
namespace {

using namespace std::chrono_literals;

// How long a request area's thread spins for the next request before it sleeps, at the least and
// at the most (SpinPolicy): a client in a loop finds it awake, one that asks now and then costs
// a wake-up and no spin, an idle one nothing.
constexpr auto kServeSpinLeast = 0us;
constexpr auto kServeSpinMost = 50us;
constexpr size_t kMaxSessions = 1024;
// Connections that have not yet greeted are few and short-lived: past this many, the oldest one
// makes room, so that peers that never speak cannot keep well-behaved ones out.
constexpr size_t kMaxUngreeted = 128;
constexpr int kGreetingSeconds = 5;
// While no descriptor is left to accept a connection with, the host looks again this often
// instead of spinning on a listening socket that stays readable.
constexpr int kAcceptPauseMilliseconds = 100;

void Log(const char *format, auto... arguments)
{
    std::string line = std::string("ntsim: ") + format + "\n";
    fprintf(stderr, line.c_str(), arguments...);
}

struct Session;

struct ChannelServer {
    Session &session;
    ChannelMapping mapping;
    std::atomic<bool> closing{false};
    std::thread thread;
    std::vector<std::byte> output;
    // The request number last seen: an area comes new, so any number but 0 is a request.
    uint32_t seen = 0;

    ChannelServer(Session &owner, ChannelMapping taken) : session(owner), mapping(std::move(taken)) {}
    void Run();
    wire::ReplyHeader Serve(const wire::Request &request);
};

} // namespace

struct Server::Impl {
    uid_t uid = geteuid();
    int listenSocket = -1;
    std::string socketPath;
    ino_t socketInode = 0;
    int stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int reapEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Kept open to be given up when descriptors run out, so that a peer hears why it is refused.
    int spareDescriptor = -1;
    bool acceptFailing = false; // said once for each time that accepting fails
    std::atomic<bool> stopping{false};

    mutable std::mutex lock;
    std::list<std::shared_ptr<Session>> sessions;
    kernel::ClientId nextClient = 1;
    std::condition_variable reported;
    bool stopAsked = false; // a peer's Stop: the report goes to it
    bool haveReport = false;
    uint32_t exitStatus = 0;
    std::string report;
    WindowRelay windows; // programs with windows, and the requests forwarded to them

    ~Impl();
    // False when no connection can be accepted for a while (no descriptor left).
    bool Accept();
    bool RefuseWithSpare();
    void Start(int socket, uid_t peerUid, pid_t peerPid);
    void Reap();
    void JoinFinished(); // the threads of sessions that have ended
    size_t Greeted();    // sessions that have been welcomed and not yet ended
    void AwaitReport(uint32_t &status, std::string &text);
};

namespace {

struct Session {
    Server::Impl &server;
    int socket;
    kernel::ClientId client;
    pid_t pid;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<bool> awaitingReport{false}; // changed under the server's lock
    std::atomic<bool> welcomed{false};
    // A follow of the debug output, kept past the stop's first half: the drivers' unload texts
    // are the last it is sent.
    bool followsPastStop = false;
    std::mutex lock; // the channels and the outside service, against a stop that runs the session down
    std::vector<std::unique_ptr<ChannelServer>> channels;
    // The client's requests about the board's outside and the debug output, once it makes one.
    std::unique_ptr<OutsideService> outside;
    // Its requests about the machine's clock, or its following of it.
    std::unique_ptr<ClockService> clockService;

    Session(Server::Impl &owner, int connected, kernel::ClientId id, pid_t peer)
        : server(owner), socket(connected), client(id), pid(peer)
    {
    }
    ~Session()
    {
        if (socket >= 0)
            close(socket);
    }

    void Run();
    bool Handle(const wire::Message &message, int fd);
    void Refuse(wire::RefusalReason reason, const std::string &text);
    // Ends the connection from a request area's thread: the socket's thread then runs down.
    void End() { shutdown(socket, SHUT_RDWR); }
    void RunDown();
};

void SendRefusal(int socket, wire::RefusalReason reason, const std::string &text)
{
    wire::RefusedBody body{static_cast<uint32_t>(reason), wire::kVersion};
    SendMessage(socket, wire::Encode<wire::MessageType::Refused>(0, body, text));
}

void Session::Refuse(wire::RefusalReason reason, const std::string &text)
{
    SendRefusal(socket, reason, text);
}

void Session::Run()
{
    timeval greeting{kGreetingSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &greeting, sizeof greeting);
    for (;;) {
        Received received = ReceiveMessage(socket);
        if (received.result == ReceiveResult::Failed && !welcomed && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Log("client %llu (process %d): no greeting within %d s; its connection is ended",
                static_cast<unsigned long long>(client), pid, kGreetingSeconds);
            break;
        }
        if (received.result == ReceiveResult::Malformed) {
            Log("client %llu (process %d): %s; its connection is ended", static_cast<unsigned long long>(client), pid,
                received.error.c_str());
            break;
        }
        if (received.result != ReceiveResult::Message)
            break;
        if (!Handle(received.message, received.fd))
            break;
    }
    RunDown();
    shutdown(socket, SHUT_RDWR);
    finished = true;
    uint64_t one = 1;
    (void)!write(server.reapEvent, &one, sizeof one);
}

bool Session::Handle(const wire::Message &message, int fd)
{
    auto malformed = [&](const char *what) {
        if (fd >= 0)
            close(fd);
        Log("client %llu (process %d): %s; its connection is ended", static_cast<unsigned long long>(client), pid,
            what);
        return false;
    };
    if (!welcomed) {
        if (message.type != wire::MessageType::Hello)
            return malformed("the first message is not a greeting");
        auto hello = wire::FixedPart<wire::HelloBody>(message);
        if (fd >= 0)
            return malformed("a descriptor came with the greeting");
        if (hello.magic != wire::kMagic || hello.version != wire::kVersion) {
            std::string text = "this host speaks protocol version " + std::to_string(wire::kVersion) +
                               ", the program version " + std::to_string(hello.version);
            if (hello.magic != wire::kMagic)
                text = "the greeting is not this protocol's";
            Log("refused client %llu (process %d): %s", static_cast<unsigned long long>(client), pid, text.c_str());
            Refuse(wire::RefusalReason::Version, text);
            return false;
        }
        if (hello.reserved != 0)
            return malformed("a greeting whose reserved word is not 0");
        if (server.stopping) {
            Refuse(wire::RefusalReason::Stopping, "the host is stopping");
            return false;
        }
        if (server.Greeted() >= kMaxSessions) {
            Refuse(wire::RefusalReason::TooMany, "the host serves as many clients as it can");
            return false;
        }
        welcomed = true;
        timeval none{0, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
        wire::WelcomeBody welcome{wire::kVersion, wire::kChannelSize, client, wire::kMaxTransfer,
                                  wire::kMaxChannelsPerClient};
        return SendMessage(socket, wire::Encode<wire::MessageType::Welcome>(message.tag, welcome));
    }
    switch (message.type) {
    case wire::MessageType::AttachChannel: {
        if (fd < 0)
            return malformed("a request area came without its descriptor");
        auto body = wire::FixedPart<wire::AttachChannelBody>(message);
        if (body.channelSize != wire::kChannelSize || body.reserved != 0)
            return malformed("a request area of another size");
        std::string error;
        // From here the mapping owns the descriptor: `malformed` must not close it a second
        // time, when its number may already be another thread's new descriptor.
        ChannelMapping mapping = ChannelMapping::Adopt(std::exchange(fd, -1), error);
        if (!mapping.Valid() && !mapping.ShortOfMemory())
            return malformed(("a request area that cannot be used: " + error).c_str());
        wire::ChannelAttachedBody attached{STATUS_SUCCESS, 0};
        if (!mapping.Valid()) {
            Log("client %llu (process %d): a request area could not be mapped: %s", static_cast<unsigned long long>(client),
                pid, error.c_str());
            attached.status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            std::lock_guard guard(lock);
            if (server.stopping) {
                attached.status = STATUS_SYSTEM_SHUTDOWN;
            } else if (channels.size() >= wire::kMaxChannelsPerClient) {
                attached.status = STATUS_INSUFFICIENT_RESOURCES;
            } else {
                attached.channel = static_cast<uint32_t>(channels.size());
                auto channel = std::make_unique<ChannelServer>(*this, std::move(mapping));
                ChannelServer *running = channel.get();
                if (StartThread(channel->thread, [running] { running->Run(); })) {
                    channels.push_back(std::move(channel));
                } else {
                    Log("client %llu (process %d): no thread could be started for a request area",
                        static_cast<unsigned long long>(client), pid);
                    attached.status = STATUS_INSUFFICIENT_RESOURCES;
                }
            }
        }
        return SendMessage(socket, wire::Encode<wire::MessageType::ChannelAttached>(message.tag, attached));
    }
    case wire::MessageType::Stop: {
        if (fd >= 0)
            return malformed("a descriptor came with a stop");
        {
            // A stop already under way is not waited on here: its end (the join of every session
            // that is not waiting for the report) may be waiting for this very thread.
            std::lock_guard guard(server.lock);
            if (server.stopping || server.stopAsked) {
                Refuse(wire::RefusalReason::Stopping, "the host is already stopping");
                return false;
            }
            server.stopAsked = true;
            awaitingReport = true;
        }
        uint64_t one = 1;
        (void)!write(server.stopEvent, &one, sizeof one);
        wire::StoppedBody stopped{};
        std::string text;
        server.AwaitReport(stopped.exitStatus, text);
        SendMessage(socket, wire::Encode<wire::MessageType::Stopped>(message.tag, stopped, text));
        return false;
    }
    default:
        break;
    }
    // Which service takes a message is the concern of its type.
    if (!wire::SentBy(message.type, wire::kPeer | wire::kProgram))
        return malformed("a message that a client does not send");
    switch (wire::ConcernOf(message.type)) {
    case wire::Concern::Outside:
    case wire::Concern::Debug: {
        if (fd >= 0)
            return malformed("a descriptor came with a request about the board's outside");
        std::string why;
        bool served = false;
        {
            // A stop's goodbye finds the service either before its stream begins or after.
            std::lock_guard guard(lock);
            if (!outside)
                outside = std::make_unique<OutsideService>(socket);
            served = outside->Handle(message, why);
        }
        if (!served)
            return why.empty() ? false : malformed(why.c_str());
        return true;
    }
    case wire::Concern::Windows: {
        if (fd >= 0)
            return malformed("a descriptor came with a request about windows");
        std::string why;
        if (!server.windows.Handle(client, socket, pid, message, why))
            return why.empty() ? false : malformed(why.c_str());
        return true;
    }
    case wire::Concern::Clock: {
        if (fd >= 0)
            return malformed("a descriptor came with a request about the clock");
        if (!clockService)
            clockService = std::make_unique<ClockService>(socket, pid);
        std::string why;
        if (!clockService->Handle(message, why))
            return why.empty() ? false : malformed(why.c_str());
        return true;
    }
    default:
        return malformed("a message that a client does not send");
    }
}

void Session::RunDown()
{
    // No advance waits for this client from here on.
    clockService.reset();
    // Requests in flight to this peer's windows fail before its connection closes.
    server.windows.Gone(client);
    // A watch's observer leaves the machine before the kernel can go.
    std::unique_ptr<OutsideService> gone;
    {
        std::lock_guard guard(lock);
        gone = std::move(outside);
    }
    gone.reset();
    std::vector<std::unique_ptr<ChannelServer>> ending;
    {
        std::lock_guard guard(lock);
        ending.swap(channels);
    }
    for (auto &channel : ending) {
        channel->closing = true;
        Interrupt(channel->mapping.Area().request);
    }
    // A request in progress completes; its reply lands in an area that nobody reads.
    for (auto &channel : ending)
        channel->thread.join();
    size_t closed = kernel::CloseClientFiles(client);
    if (closed > 0)
        Log("client %llu (process %d) ended with %zu files open: closed", static_cast<unsigned long long>(client), pid,
            closed);
}

void ChannelServer::Run()
{
    wire::ChannelArea &area = mapping.Area();
    SpinPolicy spin(kServeSpinLeast, kServeSpinMost);
    wire::Request request; // one for every request: its buffers are allocated once
    for (;;) {
        if (!WaitForChange(area.request, seen, spin, 0ms, [this] { return closing.load(); }) || closing)
            return;
        const uint32_t sequence = area.request.sequence.load(std::memory_order_acquire);
        seen = sequence;
        if (wire::RequestError error = wire::CopyRequest(area, request); error != wire::RequestError::None) {
            Log("client %llu (process %d): a request with %s; its connection is ended",
                static_cast<unsigned long long>(session.client), session.pid, wire::Describe(error));
            session.End();
            return;
        }
        wire::ReplyHeader reply = Serve(request);
        std::memcpy(&area.replyHeader, &reply, sizeof reply);
        area.reply.sequence.store(sequence, std::memory_order_seq_cst);
        Signal(area.reply);
    }
}

wire::ReplyHeader ChannelServer::Serve(const wire::Request &request)
{
    wire::ReplyHeader reply{STATUS_SUCCESS, 0, 0};
    wire::ChannelArea &area = mapping.Area();
    switch (request.operation) {
    case wire::Operation::Open: {
        if (session.server.stopping) {
            reply.status = STATUS_SYSTEM_SHUTDOWN;
            break;
        }
        std::string path(reinterpret_cast<const char *>(request.input.data()), request.input.size());
        reply.status = kernel::OpenFile(session.client, path.c_str(), request.code, &reply.fileHandle);
        break;
    }
    case wire::Operation::DeviceControl: {
        if (!CrossesProcesses(request.code)) {
            reply.status = STATUS_NOT_IMPLEMENTED;
            break;
        }
        // A direct transfer's driver starts from the caller's output; a buffered one's output
        // starts as nothing of anyone's, not even this client's last request.
        const bool carried = request.flags & wire::kOutputCarried;
        if (carried)
            output.assign(request.output.begin(), request.output.end());
        else
            output.assign(request.outputLength, std::byte{0});
        const void *input = request.flags & wire::kInputAbsent ? nullptr : request.input.data();
        void *out = request.flags & wire::kOutputAbsent ? nullptr : output.data();
        ULONG returned = 0;
        reply.status = kernel::DeviceIoControlFile(session.client, request.fileHandle, request.code, input,
                                                   request.inputLength, out, request.outputLength, &returned);
        reply.bytesReturned = out == nullptr ? 0 : std::min<ULONG>(returned, request.outputLength);
        const uint32_t given = carried ? request.outputLength : reply.bytesReturned;
        if (given > 0)
            std::memcpy(area.replyData, out, given);
        break;
    }
    case wire::Operation::Close:
        reply.status = kernel::CloseFile(session.client, request.fileHandle);
        break;
    }
    return reply;
}

void CloseQuietly(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

Server::Impl::~Impl()
{
    CloseQuietly(listenSocket);
    CloseQuietly(stopEvent);
    CloseQuietly(reapEvent);
    CloseQuietly(spareDescriptor);
}

void Server::Impl::Start(int socket, uid_t peerUid, pid_t peerPid)
{
    std::lock_guard guard(lock);
    kernel::ClientId client = nextClient++;
    if (peerUid != uid) {
        Log("refused a connection of user id %u (process %d): this host serves user id %u alone", peerUid, peerPid,
            uid);
        Session refused(*this, socket, client, peerPid);
        refused.Refuse(wire::RefusalReason::OtherUser,
                       "this host serves user id " + std::to_string(uid) + " alone");
        return;
    }
    if (stopping) {
        Session refused(*this, socket, client, peerPid);
        refused.Refuse(wire::RefusalReason::Stopping, "the host is stopping");
        return;
    }
    std::shared_ptr<Session> oldestUngreeted;
    size_t ungreeted = 0;
    for (const std::shared_ptr<Session> &session : sessions) {
        if (session->welcomed || session->finished)
            continue;
        if (ungreeted++ == 0)
            oldestUngreeted = session;
    }
    if (ungreeted >= kMaxUngreeted) {
        Log("client %llu (process %d): still no greeting while %zu others wait; its connection is ended",
            static_cast<unsigned long long>(oldestUngreeted->client), oldestUngreeted->pid, ungreeted);
        oldestUngreeted->End();
    }
    auto session = std::make_shared<Session>(*this, socket, client, peerPid);
    Session *running = session.get();
    if (!StartThread(session->thread, [running] { running->Run(); })) {
        Log("refused client %llu (process %d): no thread could be started for it", static_cast<unsigned long long>(client),
            peerPid);
        session->Refuse(wire::RefusalReason::TooMany, "the host cannot start a thread for another client now");
        return;
    }
    sessions.push_back(std::move(session));
}

bool Server::Impl::Accept()
{
    int socket = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
        if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
            return true; // the peer gave up before its turn, or a signal came
        if (!acceptFailing)
            Log("cannot accept connections: %s; connecting programs are refused until descriptors are free",
                std::strerror(errno));
        acceptFailing = true;
        return RefuseWithSpare();
    }
    acceptFailing = false;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        close(socket);
        return true;
    }
    // A refusal is a few bytes: it never waits for a peer that does not read.
    timeval sending{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sending, sizeof sending);
    Start(socket, peer.uid, peer.pid);
    return true;
}

bool Server::Impl::RefuseWithSpare()
{
    // The spare descriptor makes room for one connection, long enough to tell its peer why.
    if (spareDescriptor < 0 && (spareDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
        return false;
    close(spareDescriptor);
    spareDescriptor = -1;
    int socket = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    const bool refused = socket >= 0;
    if (refused) {
        timeval sending{1, 0};
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sending, sizeof sending);
        SendRefusal(socket, wire::RefusalReason::TooMany, "the host has no descriptor left for another connection");
        close(socket);
    }
    spareDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return refused;
}

void Server::Impl::Reap()
{
    uint64_t count;
    (void)!read(reapEvent, &count, sizeof count);
    JoinFinished();
}

void Server::Impl::JoinFinished()
{
    std::list<std::shared_ptr<Session>> done;
    {
        std::lock_guard guard(lock);
        for (auto it = sessions.begin(); it != sessions.end();) {
            if ((*it)->finished && !(*it)->awaitingReport) {
                done.push_back(std::move(*it));
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &session : done)
        session->thread.join();
}

size_t Server::Impl::Greeted()
{
    std::lock_guard guard(lock);
    return static_cast<size_t>(std::count_if(sessions.begin(), sessions.end(), [](const std::shared_ptr<Session> &s) {
        return s->welcomed && !s->finished;
    }));
}

void Server::Impl::AwaitReport(uint32_t &status, std::string &text)
{
    std::unique_lock guard(lock);
    reported.wait(guard, [this] { return haveReport; });
    status = exitStatus;
    text = report;
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server()
{
    EndSessions();
    ReportStopped(0, "");
}

Server::BindResult Server::Bind(const std::string &socketPath, std::string &error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        error = "the socket path is longer than " + std::to_string(sizeof address.sun_path - 1) + " bytes";
        return BindResult::Failed;
    }
    std::strcpy(address.sun_path, socketPath.c_str());
    int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return BindResult::Failed;
    }
    // The socket is made with no rights for anyone else from its first moment.
    mode_t mask = umask(0177);
    int bound = bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address);
    if (bound != 0 && errno == EADDRINUSE) {
        // Someone answering there is a live host; a socket that nobody answers is a dead one's.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ||
                    errno == EAGAIN;
        close(probe);
        struct stat status{};
        if (!live && lstat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            unlink(socketPath.c_str()) == 0) {
            bound = bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address);
        } else {
            umask(mask);
            close(listening);
            if (live)
                return BindResult::Live;
            error = "it is in use by something that is not a socket";
            return BindResult::Failed;
        }
    }
    umask(mask);
    if (bound != 0 || listen(listening, 64) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        close(listening);
        return BindResult::Failed;
    }
    struct stat status{};
    stat(socketPath.c_str(), &status);
    impl_->listenSocket = listening;
    impl_->socketPath = socketPath;
    impl_->socketInode = status.st_ino;
    impl_->spareDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return BindResult::Bound;
}

void Server::Serve()
{
    bool accepting = true;
    for (;;) {
        pollfd watched[3] = {{impl_->stopEvent, POLLIN, 0}, {impl_->reapEvent, POLLIN, 0},
                             {impl_->listenSocket, POLLIN, 0}};
        const bool listening = impl_->listenSocket >= 0 && accepting;
        int ready = poll(watched, listening ? 3 : 2, listening || impl_->listenSocket < 0 ? -1 : kAcceptPauseMilliseconds);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents) {
            uint64_t count;
            (void)!read(impl_->stopEvent, &count, sizeof count);
            return;
        }
        if (watched[1].revents)
            impl_->Reap();
        if (listening && watched[2].revents)
            accepting = impl_->Accept();
        else if (!listening)
            accepting = true;
    }
}

void Server::RequestStop()
{
    uint64_t one = 1;
    (void)!write(impl_->stopEvent, &one, sizeof one);
}

void Server::Adopt(int socket, uid_t uid, pid_t pid)
{
    impl_->Start(socket, uid, pid);
}

void Server::EndSessions()
{
    if (impl_->listenSocket >= 0) {
        // The name goes only while it is still ours: a successor may have taken it already.
        struct stat status{};
        if (lstat(impl_->socketPath.c_str(), &status) == 0 && status.st_ino == impl_->socketInode)
            unlink(impl_->socketPath.c_str());
        CloseQuietly(impl_->listenSocket);
    }
    // Which sessions wait for the report is settled here, once: a Stop that comes later sees
    // `stopping` under the same lock and is answered at once, so no session joined below waits.
    struct Ending {
        std::shared_ptr<Session> session;
        bool awaitingReport;
    };
    std::vector<Ending> ending;
    {
        std::lock_guard guard(impl_->lock);
        impl_->stopping = true;
        for (auto &session : impl_->sessions)
            ending.push_back({session, session->awaitingReport});
    }
    for (auto &[session, awaitingReport] : ending) {
        if (awaitingReport) {
            session->RunDown(); // its own thread waits for the report
            continue;
        }
        {
            std::lock_guard guard(session->lock);
            session->followsPastStop = session->outside && session->outside->Follows();
            if (session->outside && !session->followsPastStop)
                session->outside->SayGoodbye();
        }
        if (!session->followsPastStop)
            shutdown(session->socket, SHUT_RDWR);
    }
    for (auto &[session, awaitingReport] : ending) {
        if (!awaitingReport && !session->followsPastStop && session->thread.joinable())
            session->thread.join();
    }
    std::lock_guard guard(impl_->lock);
    impl_->sessions.remove_if([](const std::shared_ptr<Session> &session) {
        return !session->awaitingReport && !session->followsPastStop;
    });
}

void Server::ReportStopped(uint32_t exitStatus, const std::string &report)
{
    std::list<std::shared_ptr<Session>> waiting;
    {
        std::lock_guard guard(impl_->lock);
        if (!impl_->haveReport) {
            impl_->haveReport = true;
            impl_->exitStatus = exitStatus;
            impl_->report = report;
        }
        waiting.swap(impl_->sessions);
    }
    impl_->reported.notify_all();
    for (auto &session : waiting) {
        if (session->followsPastStop) {
            {
                std::lock_guard guard(session->lock);
                if (session->outside)
                    session->outside->SayGoodbye();
            }
            shutdown(session->socket, SHUT_RDWR);
        }
    }
    for (auto &session : waiting)
        if (session->thread.joinable())
            session->thread.join();
}

size_t Server::Sessions() const
{
    impl_->JoinFinished();
    std::lock_guard guard(impl_->lock);
    return static_cast<size_t>(std::count_if(impl_->sessions.begin(), impl_->sessions.end(),
                                             [](const std::shared_ptr<Session> &s) {
                                                 return !(s->finished && s->awaitingReport);
                                             }));
}

} // namespace ntsim::host

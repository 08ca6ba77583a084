// The host's side of a client connection driven by any bytes: socket messages of any type, size
// and content (a greeting, request areas that are fine or not, descriptors that are no area at
// all), and requests of any content in the shared area. Checked: the session ends or goes on
// without harm to the host, and once the peer is gone nothing of it is left (no file open, no
// session) and the host still serves a well-behaved client.
//
// The input is a list of steps, each a byte saying what comes next:
//   0: raw socket bytes: a length byte, then that many bytes
//   1: a proper greeting
//   2: a proper request area
//   3: a descriptor that is no request area (a pipe), in an attach message
//   4: a request in the area: 32 header bytes, a length byte, that many data bytes; a handle of
//      0 for a device control or close stands for the last handle that an open gave
//   5: a message that a peer sends, of the protocol's description: a byte choosing its type,
//      the bytes of its fixed part, and where the type has more, a length byte and that many
//      bytes (a stop aside: this host has nobody to give its report to, so that raw bytes
//      alone make one, and the program gives its report when its session does not end)
#include "byte_stream.h"

#include "channel.h"
#include "socket_io.h"
#include "wire.h"

#include <ntsim/host_server.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace {

using namespace ntsim::host;
using namespace std::chrono_literals;

ntsim::host::Server &Host()
{
    static ntsim::host::Server *server = [] {
        ntsim::kernel::Boot(ntsim::MachineConfig::Default());
        return new ntsim::host::Server;
    }();
    return *server;
}

bool PeerGone(int fd)
{
    pollfd watched{fd, POLLRDHUP, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// The messages that a peer or a program sends, as the protocol describes them.
const std::vector<const wire::MessageFacts *> &PeerMessages()
{
    static const std::vector<const wire::MessageFacts *> messages = [] {
        std::vector<const wire::MessageFacts *> sent;
        for (const wire::MessageFacts &facts : wire::kMessages)
            if (wire::SentBy(facts.type, wire::kPeer | wire::kProgram) && facts.type != wire::MessageType::Stop)
                sent.push_back(&facts);
        return sent;
    }();
    return messages;
}

struct Peer {
    int fd = -1;
    // Areas sent and not yet answered, oldest first (nullptr: a descriptor that is no area). The
    // host answers attachments in the order their descriptors came, or ends the connection.
    std::deque<std::unique_ptr<ChannelMapping>> unanswered;
    // The last area that the host took: only there is a request sure of an answer. An area whose
    // descriptor the host holds in a message that never ends is never served.
    std::unique_ptr<ChannelMapping> area;
    std::vector<std::byte> heard; // from the host, not yet a whole message
    uint64_t lastHandle = 0;

    void Attach(std::unique_ptr<ChannelMapping> attached, int descriptor)
    {
        wire::AttachChannelBody body{wire::kChannelSize, 0};
        SendMessage(fd, wire::Encode<wire::MessageType::AttachChannel>(0, body), descriptor);
        unanswered.push_back(std::move(attached));
    }

    // Reads what the host sent, so that its replies never fill the socket, and takes each
    // answer to an attachment.
    void Listen()
    {
        std::byte chunk[4096];
        for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            heard.insert(heard.end(), chunk, chunk + n);
        while (heard.size() >= sizeof(wire::MessageHeader)) {
            wire::MessageHeader header;
            std::memcpy(&header, heard.data(), sizeof header);
            FUZZ_CHECK(header.length >= sizeof header && header.length <= wire::kMaxMessage);
            if (heard.size() < header.length)
                return;
            wire::Message message;
            FUZZ_CHECK(wire::Decode(std::span(heard.data(), header.length), message) == wire::DecodeError::None);
            heard.erase(heard.begin(), heard.begin() + header.length);
            if (message.type != wire::MessageType::ChannelAttached)
                continue;
            FUZZ_CHECK(!unanswered.empty()); // an answer to an attachment never sent
            std::unique_ptr<ChannelMapping> answered = std::move(unanswered.front());
            unanswered.pop_front();
            if (answered && wire::FixedPart<wire::ChannelAttachedBody>(message).status == 0)
                area = std::move(answered);
        }
    }

    // Puts a request in the area and waits for its reply or for the end of the session.
    void Request(ByteStream &input)
    {
        // An attachment just sent is given a moment for its answer.
        for (int tries = 0; !unanswered.empty() && tries < 20 && !PeerGone(fd); ++tries) {
            usleep(500);
            Listen();
        }
        if (!area)
            return;
        wire::ChannelArea &shared = area->Area();
        wire::RequestHeader header;
        input.Bytes(reinterpret_cast<uint8_t *>(&header), sizeof header);
        uint8_t length = input.Byte();
        input.Bytes(reinterpret_cast<uint8_t *>(shared.requestData), length);
        if (header.fileHandle == 0 && header.operation != static_cast<uint32_t>(wire::Operation::Open))
            header.fileHandle = lastHandle;
        std::memcpy(&shared.requestHeader, &header, sizeof header);
        uint32_t seen = shared.reply.sequence.load();
        shared.request.sequence.fetch_add(1);
        Signal(shared.request);
        // The host answers every request, or ends a session whose request is malformed.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        bool answered = WaitForChange(shared.reply, seen, 0ns, 1ms, [&] {
            Listen();
            FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
            return PeerGone(fd);
        });
        if (answered && shared.replyHeader.fileHandle != 0)
            lastHandle = shared.replyHeader.fileHandle;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ntsim::host::Server &host = Host();
    ByteStream input(data, size);
    int ends[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    host.Adopt(ends[0], geteuid(), getpid());
    Peer peer;
    peer.fd = ends[1];
    for (int step = 0; step < 32 && !input.Empty() && !PeerGone(peer.fd); ++step) {
        switch (input.Byte() % 6) {
        case 0: {
            uint8_t length = input.Byte();
            std::vector<std::byte> bytes(length);
            input.Bytes(reinterpret_cast<uint8_t *>(bytes.data()), length);
            SendMessage(peer.fd, bytes);
            break;
        }
        case 1: {
            wire::HelloBody hello{wire::kMagic, wire::kVersion, 0, 0};
            SendMessage(peer.fd, wire::Encode<wire::MessageType::Hello>(0, hello));
            break;
        }
        case 2: {
            std::string error;
            auto area = std::make_unique<ChannelMapping>(ChannelMapping::Create(error));
            if (!area->Valid())
                std::fprintf(stderr, "no request area: %s\n", error.c_str());
            FUZZ_CHECK(area->Valid());
            int descriptor = area->Fd();
            peer.Attach(std::move(area), descriptor);
            peer.unanswered.back()->CloseFd();
            break;
        }
        case 3: {
            int pipeEnds[2];
            FUZZ_CHECK(pipe(pipeEnds) == 0);
            peer.Attach(nullptr, pipeEnds[0]);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            break;
        }
        case 4:
            peer.Request(input);
            break;
        default: {
            const wire::MessageFacts &facts = *PeerMessages()[input.Byte() % PeerMessages().size()];
            std::vector<std::byte> body(facts.fixedSize);
            input.Bytes(reinterpret_cast<uint8_t *>(body.data()), body.size());
            if (facts.more) {
                body.resize(body.size() + input.Byte());
                input.Bytes(reinterpret_cast<uint8_t *>(body.data() + facts.fixedSize), body.size() - facts.fixedSize);
            }
            SendMessage(peer.fd, wire::EncodeRaw(facts.type, 0, body));
            break;
        }
        }
        usleep(100); // let the host read what came, so that steps meet a session in every state
        peer.Listen();
    }
    close(peer.fd);
    for (int tries = 0; host.Sessions() != 0; ++tries) {
        // Raw bytes may make a stop, whose session waits for the report that the host's owner
        // gives once it has ended the sessions. This host has no owner, so the program gives
        // the report, once (a later stop is refused as one already under way). A session that
        // never ends holds the report's join, and the input is found as a timeout.
        if (tries == 2000)
            host.ReportStopped(0, "");
        FUZZ_CHECK(tries < 20000); // a session that never ends
        usleep(100);
    }
    FUZZ_CHECK(ntsim::kernel::OpenHandles() == 0);
    ntsim::kernel::TakeDebugOutput();
    return 0;
}

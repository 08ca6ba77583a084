// A program's side checks the host's word as the host checks a program's: a host that answers
// with more than was asked for is refused before anything of its answer is copied.
#include "processes.h"

#include "channel.h"
#include "socket_io.h"
#include "wire.h"

#include <devioctl.h>
#include <ntdef.h>
#include <ntsim/host_client.h>

#include <atomic>
#include <thread>

namespace {

using namespace ntsim::host;
namespace client = ntsim::host::client;

// Any buffered control: the false host answers them all alike.
constexpr uint32_t kBufferedControl = CTL_CODE(0x8000, 0x900, METHOD_BUFFERED, FILE_ANY_ACCESS);
using namespace std::chrono_literals;

// A host that greets, takes one request area and answers every request in it with `answer`.
class FalseHost {
public:
    FalseHost(const std::string &path, std::function<wire::ReplyHeader(const wire::RequestHeader &, wire::ChannelArea &)> answer)
        : answer_(std::move(answer))
    {
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(bind(listening_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listening_, 1), 0);
        serving_ = std::thread([this] { Serve(); });
    }
    ~FalseHost()
    {
        ending_ = true;
        shutdown(listening_, SHUT_RDWR);
        if (area_.Valid())
            Interrupt(area_.Area().request);
        serving_.join();
        close(listening_);
        if (connection_ >= 0)
            close(connection_);
    }

private:
    void Serve()
    {
        connection_ = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0 || ReceiveMessage(connection_).message.type != wire::MessageType::Hello)
            return;
        wire::WelcomeBody welcome{wire::kVersion, wire::kChannelSize, 1, wire::kMaxTransfer, wire::kMaxChannelsPerClient};
        SendMessage(connection_, wire::Encode<wire::MessageType::Welcome>(0, welcome));
        Received attach = ReceiveMessage(connection_);
        std::string error;
        if (attach.fd < 0 || !(area_ = ChannelMapping::Adopt(attach.fd, error)).Valid())
            return;
        SendMessage(connection_, wire::Encode<wire::MessageType::ChannelAttached>(0, wire::ChannelAttachedBody{0, 0}));
        wire::ChannelArea &area = area_.Area();
        for (uint32_t seen = 0;;) {
            if (!WaitForChange(area.request, seen, 0ns, 10ms, [this] { return ending_.load(); }) || ending_)
                return;
            seen = area.request.sequence.load();
            wire::RequestHeader request;
            std::memcpy(&request, &area.requestHeader, sizeof request);
            wire::ReplyHeader reply = answer_(request, area);
            std::memcpy(&area.replyHeader, &reply, sizeof reply);
            area.reply.sequence.store(seen);
            Signal(area.reply);
        }
    }

    std::function<wire::ReplyHeader(const wire::RequestHeader &, wire::ChannelArea &)> answer_;
    int listening_ = -1;
    int connection_ = -1;
    ChannelMapping area_;
    std::atomic<bool> ending_{false};
    std::thread serving_;
};

TEST(HostsClient, AReplyOfMoreBytesThanAskedForIsRefusedBeforeAnythingIsCopied)
{
    fs::path dir = ScratchFolder();
    const std::string socket = (dir / "false.sock").string();
    FalseHost host(socket, [](const wire::RequestHeader &request, wire::ChannelArea &area) {
        if (request.operation == static_cast<uint32_t>(wire::Operation::Open))
            return wire::ReplyHeader{0, 0, 1};
        std::memset(area.replyData, 0xaa, request.outputLength + 1);
        return wire::ReplyHeader{0, request.outputLength + 1, 0};
    });
    setenv("NTSIM_HOST", socket.c_str(), 1); // read at this client's first call
    uint64_t handle = 0;
    ASSERT_EQ(client::OpenFile("\\DosDevices\\Zarn0", 0xc0000000, &handle), STATUS_SUCCESS);
    unsigned char in[2] = {0, 0xff}, out[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t returned = 7;
    EXPECT_EQ(client::DeviceIoControlFile(handle, kBufferedControl, in, 2, out, 2, &returned),
              STATUS_PIPE_DISCONNECTED);
    EXPECT_EQ(returned, 0u);
    // Nothing of the answer reached the caller's buffer, not even the two bytes it asked for.
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44}));
    // The host is used no more.
    EXPECT_EQ(client::DeviceIoControlFile(handle, kBufferedControl, in, 2, out, 2, &returned),
              STATUS_PIPE_DISCONNECTED);
    unsetenv("NTSIM_HOST");
    fs::remove_all(dir);
}

} // namespace

// The host's kernel as its clients leave it: files of a client that ends in any way closed, each
// close seen by the driver; handles that belong to another client refused; broken peers ended
// alone.
#include "host_fixture.h"

#include "channel.h"
#include "socket_io.h"
#include "window_wire.h"

#include <ntsim/host_windows.h>
#include "wire.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <thread>

namespace {

constexpr const char *kCloseText = "\tIRP_MJ_CLOSE\n";
constexpr const char *kCreateText = "\tIRP_MJ_CREATE\n";

TEST_F(InProcessHost, ClientsEndingInAnyWayLeaveNoFileOpen)
{
    struct Ending {
        const char *name;
        std::vector<std::string> steps;
        int signal; // 0: the program ends of itself
    };
    const Ending endings[] = {
        {"returns without closing", {"open", "0", "read", "0"}, 0},
        {"killed while holding", {"open", "0", "raw-open", "\\DosDevices\\zarn0", "hold"}, SIGKILL},
        {"terminated while holding", {"open", "0", "hold"}, SIGTERM},
        {"crashes while holding", {"open", "0", "hold"}, SIGSEGV},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.name);
        ntsim::kernel::TakeDebugOutput();
        Process &client = Client(ending.steps);
        if (ending.signal != 0) {
            ASSERT_EQ(client.Line(), "open ok");
            while (true) {
                std::string line = client.Line();
                ASSERT_NE(line, "");
                if (line == "holding")
                    break;
            }
            EXPECT_GT(ntsim::kernel::OpenHandles(), 0u);
            client.Signal(ending.signal);
        }
        client.Wait();
        ASSERT_TRUE(SessionsBecome(0));
        EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
        std::string texts = ntsim::kernel::TakeDebugOutput();
        EXPECT_EQ(Count(texts, kCloseText), Count(texts, kCreateText)) << texts;
        EXPECT_GT(Count(texts, kCloseText), 0u);
    }
}

TEST_F(InProcessHost, AnotherClientsHandleIsRefused)
{
    Process &owner = Client({"raw-open", "\\DosDevices\\zarn0", "hold"}, "owner");
    std::string opened = owner.Line();
    ASSERT_EQ(opened.rfind("raw-open 0x0 ", 0), 0u) << opened;
    ASSERT_EQ(owner.Line(), "holding");
    // The host's handle as the owner holds it: the same value in another process names nothing.
    std::string handle = opened.substr(strlen("raw-open 0x0 "));
    Process &other = Client({"raw-open", "\\DosDevices\\zarn0", "raw-read", handle, "raw-close", handle}, "other");
    std::string own = other.Line();
    EXPECT_EQ(own.rfind("raw-open 0x0 ", 0), 0u) << own;
    EXPECT_NE(own, opened);
    EXPECT_EQ(other.Line(), "raw-read 0xc0000008 0");
    EXPECT_EQ(other.Line(), "raw-close 0xc0000008");
    EXPECT_EQ(other.Wait(), 0);
    ASSERT_TRUE(SessionsBecome(1));
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u); // the owner's, untouched
}

TEST_F(InProcessHost, AProgramsThreadsEachHaveTheirOwnWayAndLaterThreadsTakeThemOver)
{
    ntsim::kernel::TakeDebugOutput();
    Process &client = Client({"threads", "16", "100", "threads", "24", "50"});
    EXPECT_EQ(client.Line(), "threads ok");
    EXPECT_EQ(client.Line(), "threads ok");
    EXPECT_EQ(client.Wait(), 0) << ClientErrors();
    ASSERT_TRUE(SessionsBecome(0));
    std::string texts = ntsim::kernel::TakeDebugOutput();
    EXPECT_EQ(Count(texts, "\tExiting ZarnReadDigitalPort()...\n"), 16u * 100 + 24u * 50);
}

TEST_F(InProcessHost, AClientOfAnotherProtocolVersionIsRefusedWithAClearLine)
{
    int fd = Connect(socket_);
    using namespace ntsim::host;
    wire::HelloBody hello{wire::kMagic, wire::kVersion + 1, 1, 0};
    ASSERT_TRUE(SendMessage(fd, wire::Encode<wire::MessageType::Hello>(0, hello)));
    Received answer = ReceiveMessage(fd);
    ASSERT_EQ(answer.result, ReceiveResult::Message) << answer.error;
    ASSERT_EQ(answer.message.type, wire::MessageType::Refused);
    EXPECT_EQ(wire::FixedPart<wire::RefusedBody>(answer.message).reason,
              static_cast<uint32_t>(wire::RefusalReason::Version));
    EXPECT_EQ(wire::TrailingText(answer.message, sizeof(wire::RefusedBody)),
              "this host speaks protocol version 2, the program version 3");
    EXPECT_EQ(ReceiveMessage(fd).result, ReceiveResult::Closed);
    close(fd);
}

// A greeting that the host accepts, its welcome read.
int GreetedConnection(const std::string &path)
{
    using namespace ntsim::host;
    int fd = Connect(path);
    wire::HelloBody hello{wire::kMagic, wire::kVersion, static_cast<uint32_t>(getpid()), 0};
    EXPECT_TRUE(SendMessage(fd, wire::Encode<wire::MessageType::Hello>(0, hello)));
    EXPECT_EQ(ReceiveMessage(fd).result, ReceiveResult::Message);
    return fd;
}

TEST_F(InProcessHost, AMalformedPeerIsEndedAloneAndOthersGoOn)
{
    Process &steady = Client({"open", "0", "sleep", "300", "read", "0", "close"}, "steady");
    ASSERT_EQ(steady.Line(), "open ok");
    using namespace ntsim::host;
    const std::vector<std::vector<std::byte>> broken = {
        wire::EncodeRaw(static_cast<wire::MessageType>(0x7777), 0, {}),                  // unknown type
        wire::Encode<wire::MessageType::Welcome>(0, wire::WelcomeBody{}),                 // not a client's
        wire::Encode<wire::MessageType::AttachChannel>(0, wire::AttachChannelBody{}),     // before greeting
        {std::byte{0xff}, std::byte{0xff}, std::byte{0xff}, std::byte{0x7f}, std::byte{1}, std::byte{0},
         std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}}, // 2 GiB long
        wire::Encode<wire::MessageType::Hello>(0, wire::HelloBody{wire::kMagic, wire::kVersion, 1, 1}), // reserved
        wire::Encode<wire::MessageType::Hello>(0, wire::HelloBody{wire::kMagic, wire::kVersion, 1, 0},
                     std::string(4, '\0')), // a body longer than its type's
    };
    for (const auto &bytes : broken) {
        int fd = Connect(socket_);
        ASSERT_TRUE(SendMessage(fd, bytes));
        EXPECT_EQ(ReceiveMessage(fd).result, ReceiveResult::Closed);
        close(fd);
    }
    // A stop that brings a descriptor is malformed too: it ends its connection, not the host.
    int greeted = GreetedConnection(socket_);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_TRUE(SendMessage(greeted, wire::EncodeRaw(wire::MessageType::Stop, 0, {}), ends[0]));
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(ReceiveMessage(greeted).result, ReceiveResult::Closed);
    close(greeted);
    EXPECT_EQ(steady.Line(), "read 0 0xff");
    EXPECT_EQ(steady.Line(), "close ok");
    EXPECT_EQ(steady.Wait(), 0);
}

size_t OpenDescriptors()
{
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

void AttachArea(int connection, int descriptor)
{
    using namespace ntsim::host;
    wire::AttachChannelBody body{wire::kChannelSize, 0};
    EXPECT_TRUE(SendMessage(connection, wire::Encode<wire::MessageType::AttachChannel>(0, body), descriptor));
}

// Whatever a connection brought with it, a host that runs for a long time must not keep: every
// descriptor that came over a dropped connection is closed, and closed once.
TEST_F(InProcessHost, DroppedConnectionsLeaveNoDescriptorInTheHost)
{
    using namespace ntsim::host;
    struct Drop {
        const char *name;
        void (*send)(int connection);
    };
    const Drop drops[] = {
        {"a request area after a header that is malformed",
         [](int connection) {
             // The area's descriptor arrives with the header's last bytes: the length is 1.
             const std::vector<std::byte> start = {std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0},
                                                   std::byte{0}};
             ASSERT_TRUE(SendMessage(connection, start));
             std::string error;
             ChannelMapping area = ChannelMapping::Create(error);
             ASSERT_TRUE(area.Valid()) << error;
             AttachArea(connection, area.Fd());
         }},
        {"a request area whose message ends early",
         [](int connection) {
             std::string error;
             ChannelMapping area = ChannelMapping::Create(error);
             ASSERT_TRUE(area.Valid()) << error;
             wire::AttachChannelBody body{wire::kChannelSize, 0};
             std::vector<std::byte> bytes = wire::Encode<wire::MessageType::AttachChannel>(0, body);
             bytes.resize(sizeof(wire::MessageHeader) + 2);
             ASSERT_TRUE(SendMessage(connection, bytes, area.Fd()));
         }},
        {"a descriptor that is no request area",
         [](int connection) {
             int ends[2];
             ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
             AttachArea(connection, ends[0]);
             close(ends[0]);
             close(ends[1]);
         }},
        {"a request area in use",
         [](int connection) {
             std::string error;
             ChannelMapping area = ChannelMapping::Create(error);
             ASSERT_TRUE(area.Valid()) << error;
             AttachArea(connection, area.Fd());
             EXPECT_EQ(ReceiveMessage(connection).message.type, wire::MessageType::ChannelAttached);
         }},
    };
    const size_t before = OpenDescriptors();
    // A descriptor closed twice by the host would close one of this thread's own in between.
    std::atomic<bool> done{false};
    std::atomic<int> closedUnderUs{0};
    std::thread bystander([&] {
        while (!done) {
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (close(fd) != 0)
                ++closedUnderUs;
        }
    });
    for (const Drop &drop : drops) {
        SCOPED_TRACE(drop.name);
        for (int round = 0; round < 50; ++round) {
            int connection = GreetedConnection(socket_);
            drop.send(connection);
            close(connection);
        }
        ASSERT_TRUE(SessionsBecome(0));
    }
    done = true;
    bystander.join();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(closedUnderUs, 0);
}

class InProcessLoopbackHost : public InProcessHost {
    ntsim::MachineConfig Machine() override
    {
        std::string error;
        auto config = ntsim::LoadMachineFile(LOOPBACK_MACHINE, error);
        EXPECT_TRUE(config) << error;
        return config ? *config : ntsim::MachineConfig::Default();
    }
};

TEST_F(InProcessLoopbackHost, TwoProgramsShareOneBoardAndItsCable)
{
    ntsim::kernel::TakeDebugOutput();
    // Port A an output, port B an input: the cable carries A's lines to B's.
    Process &writer = Client({"open", "0", "dir", "0x82", "write", "0", "0x5a", "hold"}, "writer");
    ASSERT_EQ(writer.Line(), "open ok");
    ASSERT_EQ(writer.Line(), "dir ok");
    ASSERT_EQ(writer.Line(), "write ok");
    ASSERT_EQ(writer.Line(), "holding");
    Process &reader = Client({"open", "0", "read", "0", "read", "1", "close"}, "reader");
    EXPECT_EQ(reader.Line(), "open ok");
    EXPECT_EQ(reader.Line(), "read 0 0x5a");
    EXPECT_EQ(reader.Line(), "read 1 0x5a");
    EXPECT_EQ(reader.Wait(), 0);
    // One kernel: one claim of the board's ports, however many programs use it.
    size_t driverClaims = 0;
    for (const ntsim::kernel::ClaimInfo &claim : ntsim::kernel::Claims())
        driverClaims += claim.owner == "\\Driver\\Zarn";
    EXPECT_EQ(driverClaims, 1u);
    EXPECT_EQ(Count(ntsim::kernel::DebugOutput(), "DriverEntery()"), 0u); // loaded before either came
}

// Requests for a program's windows: the host forwards them to the program that the client names,
// and its answers back; what is in flight when the program ends fails, with the program named.
std::vector<std::byte> WindowRequest(uint32_t tag, uint32_t processId, const std::string &json)
{
    using namespace ntsim::host;
    return wire::Encode<wire::MessageType::WindowRequest>(tag, wire::WindowRequestBody{processId, 0}, json);
}

int AttachedProgram(const std::string &socket, const std::string &name)
{
    using namespace ntsim::host;
    int fd = GreetedConnection(socket);
    EXPECT_TRUE(SendMessage(fd, wire::Encode<wire::MessageType::WindowsAttach>(0,
                                             wire::WindowsAttachBody{static_cast<uint32_t>(getpid()), 0}, name)));
    Received attached = ReceiveMessage(fd);
    EXPECT_EQ(attached.message.type, wire::MessageType::WindowsAttached);
    return fd;
}

// The next message, with the text of a Failed one.
ntsim::host::wire::Message Next(int fd)
{
    using namespace ntsim::host;
    Received received = ReceiveMessage(fd);
    EXPECT_EQ(received.result, ReceiveResult::Message) << received.error;
    return received.message;
}

TEST_F(InProcessHost, WindowRequestsGoToTheProgramNamedAndItsAnswersBack)
{
    using namespace ntsim::host;
    int client = GreetedConnection(socket_);
    ASSERT_TRUE(SendMessage(client, WindowRequest(1, 0, "{}")));
    wire::Message none = Next(client);
    ASSERT_EQ(none.type, wire::MessageType::Failed);
    EXPECT_EQ(wire::TrailingText(none, sizeof(wire::FailedBody)), "no program with windows is on this host");

    int program = AttachedProgram(socket_, "Ambrel");
    ASSERT_TRUE(SendMessage(client, wire::EncodeRaw(wire::MessageType::ListPrograms, 2, {})));
    wire::Message listed = Next(client);
    ASSERT_EQ(listed.type, wire::MessageType::Programs);
    ASSERT_EQ(wire::FixedPart<wire::ProgramsBody>(listed).count, 1u);
    wire::ProgramRecord record;
    std::memcpy(&record, listed.body.data() + sizeof(wire::ProgramsBody), sizeof record);
    EXPECT_EQ(record.processId, static_cast<uint32_t>(getpid()));
    EXPECT_STREQ(record.name, "Ambrel");

    ASSERT_TRUE(SendMessage(client, WindowRequest(3, 0, R"({"command":"text"})")));
    wire::Message forwarded = Next(program);
    ASSERT_EQ(forwarded.type, wire::MessageType::WindowRequest);
    EXPECT_EQ(wire::TrailingText(forwarded, sizeof(wire::WindowRequestBody)), R"({"command":"text"})");
    const std::string json = R"j({"text":"Port_B(5a)"})j";
    std::string body(sizeof(wire::WindowAnswerBody), '\0');
    const wire::WindowAnswerBody answer{static_cast<uint32_t>(json.size()), 0};
    std::memcpy(body.data(), &answer, sizeof answer);
    body += json + "PNG";
    ASSERT_TRUE(SendMessage(program, wire::EncodeRaw(wire::MessageType::WindowAnswer, forwarded.tag,
                                                     std::as_bytes(std::span(body.data(), body.size())))));
    wire::Message answered = Next(client);
    ASSERT_EQ(answered.type, wire::MessageType::WindowAnswer);
    EXPECT_EQ(answered.tag, 3u);
    EXPECT_EQ(wire::TrailingText(answered, 0), body);

    // A second program: a request that names none is no longer clear.
    int other = AttachedProgram(socket_, "Other");
    ASSERT_TRUE(SendMessage(client, WindowRequest(4, 0, "{}")));
    wire::Message twoOfThem = Next(client);
    ASSERT_EQ(twoOfThem.type, wire::MessageType::Failed);
    EXPECT_NE(wire::TrailingText(twoOfThem, sizeof(wire::FailedBody)).find("more than one program has windows"),
              std::string::npos);
    close(other);
    // Both programs are this process: the request below names it once the other is forgotten.
    for (int attempt = 0; attempt < 500; ++attempt) {
        ASSERT_TRUE(SendMessage(client, wire::EncodeRaw(wire::MessageType::ListPrograms, 6, {})));
        if (wire::FixedPart<wire::ProgramsBody>(Next(client)).count == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ASSERT_TRUE(SendMessage(client, WindowRequest(5, static_cast<uint32_t>(getpid()), R"({"command":"wait"})")));
    wire::Message waiting = Next(program);
    ASSERT_EQ(waiting.type, wire::MessageType::WindowRequest);
    close(program); // the program ends before it answers
    wire::Message ended = Next(client);
    ASSERT_EQ(ended.type, wire::MessageType::Failed);
    EXPECT_EQ(ended.tag, 5u);
    EXPECT_EQ(wire::FixedPart<wire::FailedBody>(ended).status, STATUS_PIPE_DISCONNECTED);
    EXPECT_EQ(wire::TrailingText(ended, sizeof(wire::FailedBody)),
              "the program " + std::to_string(getpid()) + " (Ambrel) ended before it answered");
    close(client);
}

TEST_F(InProcessHost, AWindowsPeerThatBreaksTheProtocolIsEnded)
{
    using namespace ntsim::host;
    const std::string attach = "attach";
    const struct {
        const char *what;
        bool attached;
        std::vector<std::byte> bytes;
    } cases[] = {
        {"a second attach", true, wire::Encode<wire::MessageType::WindowsAttach>(0, wire::WindowsAttachBody{1, 0}, attach)},
        {"a request from a program", true, WindowRequest(1, 0, "{}")},
        {"an answer from a client", false, wire::Encode<wire::MessageType::WindowAnswer>(1, wire::WindowAnswerBody{0, 0})},
        {"an answer longer than its body", true, wire::Encode<wire::MessageType::WindowAnswer>(1, wire::WindowAnswerBody{9, 0})},
        {"a request's reserved word", false, wire::Encode<wire::MessageType::WindowRequest>(1, wire::WindowRequestBody{0, 1})},
        {"a name too long", false, wire::Encode<wire::MessageType::WindowsAttach>(0, wire::WindowsAttachBody{1, 0}, std::string(60, 'x'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int fd = c.attached ? AttachedProgram(socket_, "Ambrel") : GreetedConnection(socket_);
        ASSERT_TRUE(SendMessage(fd, c.bytes));
        EXPECT_EQ(ReceiveMessage(fd).result, ReceiveResult::Closed);
        close(fd);
    }
}

// A request about the board's outside whose records do not fit its count, or whose fields this
// version does not have, ends its connection; a well-formed one on the same kind of connection
// is answered.
TEST_F(InProcessHost, AnOutsideRequestThatBreaksItsLayoutIsEnded)
{
    using namespace ntsim::host;
    const wire::DriveRecord drive{1, 0x0f, 0x05, 0};
    const std::vector<wire::DriveRecord> one{drive}, two{drive, drive};
    const wire::StepRecord step{0, 1, 0x0f, 0x05, wire::kStepDrive, 0};
    const struct {
        const char *what;
        std::vector<std::byte> bytes;
    } cases[] = {
        {"fewer drives than the count", wire::EncodeRecords<wire::MessageType::DriveLines>(1, {0, 2}, one)},
        {"more drives than the count", wire::EncodeRecords<wire::MessageType::DriveLines>(1, {0, 1}, two)},
        {"no drive at all", wire::EncodeRecords<wire::MessageType::DriveLines>(1, {0, 0}, {})},
        {"a drive of port 3", wire::EncodeRecords<wire::MessageType::DriveLines>(1, {0, 1},
                                                                                 std::vector{wire::DriveRecord{3, 1, 1, 0}})},
        {"a wait whose conditions do not fit", wire::EncodeRecords<wire::MessageType::WaitLines>(1, {0, 2}, one)},
        {"a schedule whose steps do not fit", wire::EncodeRecords<wire::MessageType::Schedule>(
                                                   1, {0, 2, 1, 0, 0}, std::vector{step})},
        {"a watch of nothing", wire::Encode<wire::MessageType::Watch>(1, wire::WatchBody{0, 0})},
        {"a read whose reserved word is set", wire::Encode<wire::MessageType::ReadLines>(1, wire::ReadLinesBody{0, 1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int fd = GreetedConnection(socket_);
        ASSERT_TRUE(SendMessage(fd, c.bytes));
        EXPECT_EQ(ReceiveMessage(fd).result, ReceiveResult::Closed);
        close(fd);
    }
    int fd = GreetedConnection(socket_);
    ASSERT_TRUE(SendMessage(fd, wire::EncodeRecords<wire::MessageType::DriveLines>(1, {0, 1}, one)));
    Received lines = ReceiveMessage(fd);
    ASSERT_EQ(lines.result, ReceiveResult::Message);
    EXPECT_EQ(lines.message.type, wire::MessageType::Lines);
    close(fd);
}

TEST_F(InProcessHost, AnAnswerThatCameTooLateIsPassedOverForTheNextRequestsOwn)
{
    using namespace ntsim::host;
    int program = AttachedProgram(socket_, "Slow");
    std::string why;
    auto link = WindowsLink::Connect(socket_, why);
    ASSERT_TRUE(link) << why;
    EXPECT_FALSE(link->Ask(0, R"({"command":"first"})", std::chrono::milliseconds(100), why));
    EXPECT_EQ(why, "the program did not answer within 0.1 s");

    auto answer = [&](const wire::Message &request, const std::string &json) {
        std::string body(sizeof(wire::WindowAnswerBody), '\0');
        const wire::WindowAnswerBody fixed{static_cast<uint32_t>(json.size()), 0};
        std::memcpy(body.data(), &fixed, sizeof fixed);
        body += json;
        EXPECT_TRUE(SendMessage(program, wire::EncodeRaw(wire::MessageType::WindowAnswer, request.tag,
                                                        std::as_bytes(std::span(body.data(), body.size())))));
    };
    const wire::Message first = Next(program);
    std::thread answering([&] {
        const wire::Message second = Next(program);
        answer(first, R"({"late":true})");
        answer(second, R"({"text":"second"})");
    });
    auto second = link->Ask(0, R"({"command":"second"})", std::chrono::seconds(10), why);
    answering.join();
    ASSERT_TRUE(second) << why;
    EXPECT_EQ(second->json, R"({"text":"second"})");
    close(program);
}

} // namespace

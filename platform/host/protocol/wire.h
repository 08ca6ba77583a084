// The host's wire format, in one place: the framed messages of the socket (set-up, the host's own
// controls) and the request area that each client thread shares with the host. Every field is
// little-endian and of fixed size; docs/host-protocol.md describes the same bytes for people.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ntsim::host::wire {

inline constexpr uint32_t kMagic = 0x4853544e; // the bytes "NTSH"
inline constexpr uint32_t kVersion = 1;

// Bounds that both sides hold to: a longer socket message, path or transfer is malformed.
inline constexpr uint32_t kMaxMessage = 64 * 1024;
inline constexpr uint32_t kMaxPath = 260;
inline constexpr uint32_t kMaxTransfer = 64 * 1024;
inline constexpr uint32_t kMaxChannelsPerClient = 64;

// Socket message types. Each range belongs to one concern, so that later controls of the host
// (the board's lines, the debug output) take types of their own without reshaping these.
enum class MessageType : uint16_t {
    // 0x00xx: a client's session.
    Hello = 0x0001,
    Welcome = 0x0002,
    Refused = 0x0003,
    AttachChannel = 0x0010,
    ChannelAttached = 0x0011,
    // 0x01xx: the host's own life.
    Stop = 0x0100,
    Stopped = 0x0101,
    Goodbye = 0x0102,
    // 0x02xx: the machine outside the board (lines, levels, watches, traces): outside_wire.h.
    ReadLines = 0x0200,
    Lines = 0x0201,
    DriveLines = 0x0202,
    ReadBoards = 0x0203,
    Boards = 0x0204,
    ReadNames = 0x0205,
    Names = 0x0206,
    Watch = 0x0210,
    Watching = 0x0211,
    Events = 0x0212,
    WaitLines = 0x0220,
    LinesHeld = 0x0221,
    Schedule = 0x0230,
    Scheduled = 0x0231,
    ScheduleDone = 0x0232,
    // 0x03xx: the kernel's debug output: outside_wire.h.
    ReadDebug = 0x0300,
    DebugText = 0x0301,
    DebugEnd = 0x0302,
    // 0x04xx: a program's windows, driven from outside: window_wire.h.
    WindowsAttach = 0x0400,
    ListPrograms = 0x0401,
    Programs = 0x0402,
    WindowRequest = 0x0403,
    WindowAnswer = 0x0404,
    WindowsAttached = 0x0405,
    // 0x05xx: the machine's clock: clock_wire.h.
    ReadClock = 0x0500,
    ClockTime = 0x0501,
    AdvanceClock = 0x0502,
    RunClock = 0x0503,
    FollowClock = 0x0510,
    ClockFollowed = 0x0511,
    ClockMoved = 0x0512,
    ClockSettled = 0x0513,
    // 0x7fxx: replies common to every request.
    Failed = 0x7f00,
};

struct MessageHeader {
    uint32_t length; // of the whole message, this header included
    uint16_t type;
    uint16_t flags;  // none defined: 0
    uint32_t tag;    // chosen by the sender of a request, repeated in its replies
};
static_assert(sizeof(MessageHeader) == 12);

struct HelloBody {
    uint32_t magic;
    uint32_t version;
    uint32_t processId; // for the host's log only: the socket's credentials are what counts
    uint32_t reserved;
};

struct WelcomeBody {
    uint32_t version;
    uint32_t channelSize;
    uint64_t clientId;
    uint32_t maxTransfer;
    uint32_t maxChannels;
};

// Why the host turned a peer away; the text says it for people.
enum class RefusalReason : uint32_t {
    OtherUser = 1,
    Version = 2,
    Stopping = 3,
    Malformed = 4,
    TooMany = 5,
};

struct RefusedBody {
    uint32_t reason;
    uint32_t hostVersion;
    // followed by the text, not terminated
};

// Sent with the channel's memory file descriptor as SCM_RIGHTS.
struct AttachChannelBody {
    uint32_t channelSize;
    uint32_t reserved;
};

struct ChannelAttachedBody {
    int32_t status; // NT status: success, or why the channel was not taken
    uint32_t channel;
};

struct StoppedBody {
    uint32_t exitStatus; // as `ntsim boot` exits: 0 clean, 1 the load failed, 2 something left behind
    // followed by the report's lines, each ending in '\n'
};

struct FailedBody {
    int32_t status;
    // followed by the text, not terminated
};

// A message whose header has been checked: the type is one of this version's and the body's
// size fits it. The body has been copied out of whatever buffer it arrived in.
struct Message {
    MessageType type;
    uint32_t tag;
    std::vector<std::byte> body;
};

enum class DecodeError {
    None,
    Short,       // fewer bytes than the header says (read more)
    BadLength,   // length below the header's size or above kMaxMessage
    BadFlags,
    UnknownType,
    BadBody,     // the body's size does not fit its type
};

// Reads the header at the start of `bytes`. Returns the message's total length, or an error.
DecodeError CheckHeader(std::span<const std::byte> bytes, MessageHeader &header);

// Decodes one whole message (exactly header.length bytes).
DecodeError Decode(std::span<const std::byte> bytes, Message &message);

const char *Describe(DecodeError error);

std::vector<std::byte> EncodeRaw(MessageType type, uint32_t tag, std::span<const std::byte> body);

template <typename Body>
std::vector<std::byte> Encode(MessageType type, uint32_t tag, const Body &body, std::string_view text = {})
{
    std::vector<std::byte> bytes(sizeof(Body) + text.size());
    std::memcpy(bytes.data(), &body, sizeof(Body));
    if (!text.empty())
        std::memcpy(bytes.data() + sizeof(Body), text.data(), text.size());
    return EncodeRaw(type, tag, bytes);
}

// The fixed part of a body; the caller has a Message that Decode accepted for this type.
template <typename Body>
Body FixedPart(const Message &message)
{
    Body body{};
    std::memcpy(&body, message.body.data(), sizeof(Body));
    return body;
}

// The text that follows the fixed part of a body.
std::string TrailingText(const Message &message, size_t fixedSize);

// ---------------------------------------------------------------------------------------------
// The request area of one client thread: a memory file that the client creates, seals against
// shrinking and growing, and passes to the host. One request is in it at a time. The client
// writes the request and then raises requestSequence; the host copies the request out, serves
// it, writes the reply and sets replySequence to the request's number. Each side sleeps on the
// other's word (a futex) after a short spin, and says so in its `sleeping` word first.

enum class Operation : uint32_t {
    Open = 1,          // code: the desired access; data: the path, inputLength bytes, no NUL
    DeviceControl = 2, // code: the control code; data: inputLength bytes in
    Close = 3,
};

// The caller passed no buffer at all (a null pointer), whatever its length: the kernel decides
// what that means, in its own order of checks. An absent input carries no bytes.
inline constexpr uint32_t kInputAbsent = 1;
inline constexpr uint32_t kOutputAbsent = 2;
// The output's bytes as the caller had them stand in replyData when the request is raised, and
// the reply gives all outputLength of them back there, whatever it returned: the driver of a
// direct transfer works on the caller's own output, and may read and change any byte of it.
inline constexpr uint32_t kOutputCarried = 4;
inline constexpr uint32_t kKnownRequestFlags = kInputAbsent | kOutputAbsent | kOutputCarried;

// How a device control's buffers cross to the host follows from the transfer method in its code
// (ntsim/transfer_method.h): a code that does not cross processes (METHOD_NEITHER) is refused,
// with STATUS_NOT_IMPLEMENTED, on either side. Whether a device control carries its output's
// bytes (kOutputCarried must be set exactly then):
bool CarriesOutput(uint32_t ioControlCode, uint32_t flags, uint32_t outputLength);

struct RequestHeader {
    uint32_t operation;
    uint32_t code;
    uint64_t fileHandle;
    uint32_t inputLength;
    uint32_t outputLength;
    uint32_t flags;
    uint32_t reserved;
};

struct ReplyHeader {
    int32_t status;
    uint32_t bytesReturned;
    uint64_t fileHandle;
};

struct alignas(64) ChannelWord {
    std::atomic<uint32_t> sequence;
    std::atomic<uint32_t> sleeping;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct ChannelArea {
    ChannelWord request; // raised by the client
    ChannelWord reply;   // raised by the host
    RequestHeader requestHeader;
    std::byte requestData[kMaxTransfer];
    ReplyHeader replyHeader;
    std::byte replyData[kMaxTransfer];
};
inline constexpr uint32_t kChannelSize = (sizeof(ChannelArea) + 4095) / 4096 * 4096;
// The layout as docs/host-protocol.md gives it.
static_assert(sizeof(RequestHeader) == 32 && sizeof(ReplyHeader) == 16);
static_assert(offsetof(ChannelArea, reply) == 64 && offsetof(ChannelArea, requestHeader) == 128 &&
              offsetof(ChannelArea, requestData) == 160 && offsetof(ChannelArea, replyHeader) == 65696 &&
              offsetof(ChannelArea, replyData) == 65712 && kChannelSize == 135168);
static_assert(sizeof(HelloBody) == 16 && sizeof(WelcomeBody) == 24 && sizeof(RefusedBody) == 8 &&
              sizeof(AttachChannelBody) == 8 && sizeof(ChannelAttachedBody) == 8 && sizeof(StoppedBody) == 4);

// A request as the host serves it: copied out of the shared area and checked.
struct Request {
    Operation operation;
    uint32_t code;
    uint64_t fileHandle;
    uint32_t inputLength;
    uint32_t outputLength;
    uint32_t flags;
    std::vector<std::byte> input; // the path for an open; empty when the input is absent
    std::vector<std::byte> output; // the output's bytes as the caller had them, when carried
};

enum class RequestError { None, UnknownOperation, InputTooLong, OutputTooLong, BadPath, BadFlags };
const char *Describe(RequestError error);

// Copies the request out of `area` (which the client may change at any moment) and checks the
// copy.
RequestError CopyRequest(const ChannelArea &area, Request &request);
// The same checks on a request header and data that are already private: `data` holds the
// input (or the path), `output` the output's bytes of a request that carries them.
RequestError CheckRequest(const RequestHeader &header, std::span<const std::byte> data,
                          std::span<const std::byte> output, Request &request);

} // namespace ntsim::host::wire

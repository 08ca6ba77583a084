// The host's wire format: the framing of the socket's messages (each message is listed once in
// messages.h) and the request area that each client thread shares with the host. Every field is
// little-endian and of fixed size; docs/host-protocol.md describes the same bytes for people.
#pragma once

#include "messages.h"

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

// Bounds that both sides hold to: a longer socket message, path or transfer is malformed.
inline constexpr uint32_t kMaxMessage = 64 * 1024;
inline constexpr uint32_t kMaxPath = 260;
inline constexpr uint32_t kMaxTransfer = 64 * 1024;
inline constexpr uint32_t kMaxChannelsPerClient = 64;

struct MessageHeader {
    uint32_t length; // of the whole message, this header included
    uint16_t type;
    uint16_t flags;  // none defined: 0
    uint32_t tag;    // chosen by the sender of a request, repeated in its replies
};
static_assert(sizeof(MessageHeader) == 12);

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

// A message of any type with a body made by the caller, as it is: for bodies that pass through.
std::vector<std::byte> EncodeRaw(MessageType type, uint32_t tag, std::span<const std::byte> body);

// A message of `type`: its body's fixed part, then `more` where the type has more (a text).
template <MessageType type>
std::vector<std::byte> Encode(uint32_t tag, const Body<type> &body, std::string_view more = {})
{
    static_assert(!std::is_same_v<Body<type>, NoBody>, "a body of no fixed part: Encode<type>(tag, more)");
    std::vector<std::byte> bytes(sizeof(Body<type>) + more.size());
    std::memcpy(bytes.data(), &body, sizeof(Body<type>));
    if (!more.empty())
        std::memcpy(bytes.data() + sizeof(Body<type>), more.data(), more.size());
    return EncodeRaw(type, tag, bytes);
}

// A message of a type whose body has no fixed part: empty, or the text alone.
template <MessageType type>
    requires std::is_same_v<Body<type>, NoBody>
std::vector<std::byte> Encode(uint32_t tag, std::span<const std::byte> more = {})
{
    return EncodeRaw(type, tag, more);
}

// A message of `type` whose fixed part is followed by records of the type's own layout.
template <MessageType type>
std::vector<std::byte> EncodeRecords(uint32_t tag, const Body<type> &body,
                                     std::span<const typename BodyOf<type>::Follows> records)
{
    std::string_view bytes(reinterpret_cast<const char *>(records.data()), records.size_bytes());
    return Encode<type>(tag, body, bytes);
}

// The fixed part of a body; the caller has a Message that Decode accepted for this type.
template <typename Body>
Body FixedPart(const Message &message)
{
    Body body{};
    std::memcpy(&body, message.body.data(), sizeof(Body));
    return body;
}

// The records that follow the fixed part of a message of `type` (one that Decode accepted),
// when exactly `count` of them do; nothing otherwise.
template <MessageType type>
std::optional<std::vector<typename BodyOf<type>::Follows>> RecordsOf(const Message &message, uint32_t count)
{
    using Record = typename BodyOf<type>::Follows;
    static_assert(kLayoutSize<Record> != 0, "a message of no records");
    const size_t fixed = sizeof(Body<type>);
    if (message.body.size() < fixed || message.body.size() - fixed != static_cast<size_t>(count) * sizeof(Record))
        return std::nullopt;
    std::vector<Record> records(count);
    if (count != 0) // an empty vector's data() may be null, which memcpy may not be given
        std::memcpy(records.data(), message.body.data() + fixed, count * sizeof(Record));
    return records;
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

// A side's word: its sequence and whether the side that waits on it sleeps.
struct ChannelWord {
    std::atomic<uint32_t> sequence;
    std::atomic<uint32_t> sleeping;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Each side's word stands on one cache line with its header and the first bytes of its data, so
// that a small request crosses to the other processor as one line and its reply as another: the
// waiter spinning on the word has the bytes as soon as it sees the word move.
struct ChannelArea {
    alignas(64) ChannelWord request; // raised by the client
    RequestHeader requestHeader;
    std::byte requestData[kMaxTransfer];
    alignas(64) ChannelWord reply; // raised by the host
    ReplyHeader replyHeader;
    std::byte replyData[kMaxTransfer];
};
inline constexpr uint32_t kChannelSize = (sizeof(ChannelArea) + 4095) / 4096 * 4096;

// Where each part of the area lies, for the table of docs/host-protocol.md.
struct AreaPart {
    uint32_t offset;
    uint32_t size;
};
inline constexpr AreaPart kAreaLayout[] = {
    {offsetof(ChannelArea, request.sequence), sizeof(ChannelWord::sequence)},
    {offsetof(ChannelArea, request.sleeping), sizeof(ChannelWord::sleeping)},
    {offsetof(ChannelArea, requestHeader), sizeof(RequestHeader)},
    {offsetof(ChannelArea, requestData), sizeof(ChannelArea::requestData)},
    {offsetof(ChannelArea, reply.sequence), sizeof(ChannelWord::sequence)},
    {offsetof(ChannelArea, reply.sleeping), sizeof(ChannelWord::sleeping)},
    {offsetof(ChannelArea, replyHeader), sizeof(ReplyHeader)},
    {offsetof(ChannelArea, replyData), sizeof(ChannelArea::replyData)},
};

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

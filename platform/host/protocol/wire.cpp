/*
 * Checks and converts the two forms in which a peer's data arrives: socket messages, and requests
 * laid out in a channel's memory. For messages, the header check comes first and decoding then
 * holds the body's size to the table of message facts. For requests, the header is copied out
 * once, its lengths bound the spans, and the checks end in a Request that owns its bytes. Errors
 * are returned as codes, which the Describe functions turn into text.
 */
#include "wire.h"

#include <ntsim/transfer_method.h>

namespace ntsim::host::wire {

// Looks at the header alone, so it can run before the body has been read. `header` is filled in
// before its fields are judged and means something only when None is returned.
DecodeError CheckHeader(std::span<const std::byte> bytes, MessageHeader &header)
{
    if (bytes.size() < sizeof(MessageHeader))
        return DecodeError::Short;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.length < sizeof(MessageHeader) || header.length > kMaxMessage)
        return DecodeError::BadLength;
    if (header.flags != 0)
        return DecodeError::BadFlags;
    if (FactsOf(header.type) == nullptr)
        return DecodeError::UnknownType;
    return DecodeError::None;
}

DecodeError Decode(std::span<const std::byte> bytes, Message &message)
{
    MessageHeader header{};
    if (DecodeError error = CheckHeader(bytes, header); error != DecodeError::None)
        return error;
    // The span must hold exactly one message: missing bytes are Short, surplus ones BadLength.
    if (bytes.size() < header.length)
        return DecodeError::Short;
    if (bytes.size() > header.length)
        return DecodeError::BadLength;
    const MessageFacts &facts = *FactsOf(header.type);
    size_t bodySize = header.length - sizeof(MessageHeader);
    // ReadClock has no fixed part and nothing may follow, so its body must be empty; Failed needs
    // 4 bytes and takes any text after them. Only the size is judged here, not whether a count in
    // the body matches its records.
    if (bodySize < facts.fixedSize || (!facts.more && bodySize != facts.fixedSize))
        return DecodeError::BadBody;
    message.type = facts.type;
    message.tag = header.tag;
    message.body.assign(bytes.begin() + sizeof(MessageHeader), bytes.begin() + header.length);
    return DecodeError::None;
}

const char *Describe(DecodeError error)
{
    switch (error) {
    case DecodeError::None: return "no error";
    case DecodeError::Short: return "the message ends early";
    case DecodeError::BadLength: return "the message's length is out of bounds";
    case DecodeError::BadFlags: return "the message has flags that this version does not know";
    case DecodeError::UnknownType: return "the message's type is unknown";
    case DecodeError::BadBody: return "the message's body does not fit its type";
    }
    return "unknown error";
}

std::vector<std::byte> EncodeRaw(MessageType type, uint32_t tag, std::span<const std::byte> body)
{
    MessageHeader header{static_cast<uint32_t>(sizeof(MessageHeader) + body.size()), static_cast<uint16_t>(type), 0,
                         tag};
    std::vector<std::byte> bytes(header.length);
    std::memcpy(bytes.data(), &header, sizeof header);
    // An empty span may have a null data pointer, which memcpy must not be given even for 0 bytes.
    if (!body.empty())
        std::memcpy(bytes.data() + sizeof header, body.data(), body.size());
    return bytes;
}

// The text has no terminator, so its length is what the fixed part leaves: a body of 10 bytes with
// 4 fixed gives 6 characters. A body no longer than `fixedSize` gives an empty string.
std::string TrailingText(const Message &message, size_t fixedSize)
{
    if (message.body.size() <= fixedSize)
        return {};
    return std::string(reinterpret_cast<const char *>(message.body.data()) + fixedSize,
                       message.body.size() - fixedSize);
}

const char *Describe(RequestError error)
{
    switch (error) {
    case RequestError::None: return "no error";
    case RequestError::UnknownOperation: return "unknown operation";
    case RequestError::InputTooLong: return "input longer than the bound";
    case RequestError::OutputTooLong: return "output longer than the bound";
    case RequestError::BadPath: return "path empty, too long or holding a NUL";
    case RequestError::BadFlags: return "flags that this version does not know";
    }
    return "unknown error";
}

bool CarriesOutput(uint32_t ioControlCode, uint32_t flags, uint32_t outputLength)
{
    return StartsFromCallersOutput(ioControlCode) && !(flags & kOutputAbsent) && outputLength > 0;
}

// `request` counts only when None is returned: the path's scan comes after it was filled in, so a
// refused Open can leave it changed.
RequestError CheckRequest(const RequestHeader &header, std::span<const std::byte> data,
                          std::span<const std::byte> output, Request &request)
{
    if ((header.flags & ~kKnownRequestFlags) != 0 || header.reserved != 0)
        return RequestError::BadFlags;
    switch (static_cast<Operation>(header.operation)) {
    case Operation::Open:
        // No flag is allowed on Open, kInputAbsent included, so the path's bytes are bound to be
        // there. The longest path accepted is kMaxPath - 1 bytes.
        if (header.inputLength == 0 || header.inputLength >= kMaxPath || header.outputLength != 0 ||
            header.flags != 0)
            return RequestError::BadPath;
        break;
    case Operation::DeviceControl:
        if (header.outputLength > kMaxTransfer)
            return RequestError::OutputTooLong;
        // The flag must agree with the rule in both directions: with an outputLength of 0, for
        // example, CarriesOutput is false and a set kOutputCarried is refused.
        if (((header.flags & kOutputCarried) != 0) != CarriesOutput(header.code, header.flags, header.outputLength))
            return RequestError::BadFlags;
        if ((header.flags & kOutputCarried) && output.size() < header.outputLength)
            return RequestError::OutputTooLong;
        break;
    case Operation::Close:
        if (header.flags & kOutputCarried)
            return RequestError::BadFlags;
        break;
    default:
        return RequestError::UnknownOperation;
    }
    // An absent input keeps its stated length but brings no bytes: an inputLength of 16 with
    // kInputAbsent gives a Request with length 16 and an empty `input`.
    const bool inputAbsent = header.flags & kInputAbsent;
    if (header.inputLength > kMaxTransfer || (!inputAbsent && header.inputLength > data.size()))
        return RequestError::InputTooLong;
    request.operation = static_cast<Operation>(header.operation);
    request.code = header.code;
    request.fileHandle = header.fileHandle;
    request.inputLength = header.inputLength;
    request.outputLength = header.outputLength;
    request.flags = header.flags;
    request.input.assign(data.begin(), data.begin() + (inputAbsent ? 0 : header.inputLength));
    if (header.flags & kOutputCarried)
        request.output.assign(output.begin(), output.begin() + header.outputLength);
    else
        request.output.clear();
    // The scan reads the request's own copy, not the span, because bytes in a channel's memory
    // could change after they were looked at.
    if (request.operation == Operation::Open)
        for (std::byte b : request.input)
            if (b == std::byte{0})
                return RequestError::BadPath;
    return RequestError::None;
}

RequestError CopyRequest(const ChannelArea &area, Request &request)
{
    // One copy of the header, read once: the lengths checked are the lengths used.
    RequestHeader header;
    std::memcpy(&header, const_cast<const RequestHeader *>(&area.requestHeader), sizeof header);
    // A length over the bound makes an empty span here, so nothing is read by it; the header keeps
    // the original number, for which CheckRequest refuses the request.
    uint32_t length = header.inputLength <= kMaxTransfer ? header.inputLength : 0;
    uint32_t outputLength = header.flags & kOutputCarried && header.outputLength <= kMaxTransfer ? header.outputLength : 0;
    // The caller's output bytes come in through the reply's data area, the same place that
    // replyData names for the answer.
    return CheckRequest(header, std::span(area.requestData, length), std::span(area.replyData, outputLength),
                        request);
}

} // namespace ntsim::host::wire

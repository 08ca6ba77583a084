/*
 * Carries window requests and their answers over a host's socket, from both ends. A
 * WindowsAttachment announces a process, takes requests with Next and sends back each result with
 * Answer under the request's tag; a WindowsLink sends a request and waits for the reply. Both
 * exist only once the greeting has succeeded, and close their socket when destroyed. A link gives
 * each request a new tag, and ReceiveReply drops messages with another tag, so an answer that
 * comes after its request timed out is not taken for the next one's.
 */
#include <ntsim/host_windows.h>

#include "greeting.h"
#include "reply.h"
#include "socket_io.h"
#include "window_wire.h"
#include "wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ntsim::host {
namespace {

using Clock = std::chrono::steady_clock;

// How long the host may take over what it answers itself.
constexpr auto kHostAnswers = std::chrono::seconds(10);
const char *const kHostSilent = "the host did not answer within 10 s";

// %g drops needless decimals: 1500 ms gives "1.5" and 10000 ms gives "10".
std::string Seconds(std::chrono::milliseconds span)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(span.count()) / 1000.0);
    return text;
}

// The reply of type `expected` to the request of `tag`, by `deadline`; nothing with `why` set (the
// host's own words for a Failed one, `silence` when nothing came in time). The late replies of
// requests given up on are passed over.
std::optional<wire::Message> ReceiveReply(int socket, wire::MessageType expected, uint32_t tag,
                                          Clock::time_point deadline, const std::string &silence, std::string &why)
{
    for (;;) {
        // Worked out anew each round, so that interruptions and stale replies do not stretch the
        // deadline. Rounding up makes a remainder of 0.4 ms poll for 1 ms instead of counting as
        // run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{socket, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&watched, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            why = silence;
            return std::nullopt;
        }
        Received received = ReceiveMessage(socket);
        if (received.result == ReceiveResult::Message && received.message.tag != tag) {
            // A message passed over never reaches TakeReply, so its descriptor has to be closed
            // here.
            if (received.fd >= 0)
                close(received.fd);
            continue;
        }
        return TakeReply(received, expected, why);
    }
}

} // namespace

// The JSON and the data of an answer share this room: one message less its header and the answer's
// fixed part.
std::size_t MaxWindowAnswer()
{
    return wire::kMaxMessage - sizeof(wire::MessageHeader) - sizeof(wire::WindowAnswerBody);
}

std::unique_ptr<WindowsAttachment> WindowsAttachment::Attach(const std::string &socketPath, uint32_t processId,
                                                             const std::string &name, std::string &why)
{
    const int socket = ConnectAndGreet(socketPath, why);
    if (socket < 0)
        return nullptr;
    // A longer name is cut, not refused.
    const std::string shown = name.substr(0, wire::kMaxProgramName - 1);
    wire::WindowsAttachBody body{processId, 0};
    if (!SendMessage(socket, wire::Encode<wire::MessageType::WindowsAttach>(0, body, shown))) {
        // The error text is taken before close, which may change errno.
        why = std::string("send: ") + std::strerror(errno);
        close(socket);
        return nullptr;
    }
    std::optional<wire::Message> attached =
        ReceiveReply(socket, wire::MessageType::WindowsAttached, 0, Clock::now() + kHostAnswers, kHostSilent, why);
    // Without a reply, ReceiveReply has already set `why`; a reply with a nonzero status brings no
    // text, so one is given here.
    if (!attached || wire::FixedPart<wire::WindowsAttachedBody>(*attached).status != 0) {
        if (attached)
            why = "the host did not take the windows";
        close(socket);
        return nullptr;
    }
    return std::unique_ptr<WindowsAttachment>(new WindowsAttachment(socket));
}

WindowsAttachment::~WindowsAttachment() { close(socket_); }

// Ends the connection but keeps the descriptor: a Next blocked on another thread returns false,
// and the descriptor's number cannot be reused while that thread still holds it. Only the
// destructor closes it, so calls must have returned by then.
void WindowsAttachment::Shutdown() { shutdown(socket_, SHUT_RDWR); }

// A message of any other type ends the loop just as a closed link does, and `request` is then left
// as it was.
bool WindowsAttachment::Next(Request &request)
{
    Received received = ReceiveMessage(socket_);
    if (received.fd >= 0)
        close(received.fd);
    if (received.result != ReceiveResult::Message || received.message.type != wire::MessageType::WindowRequest)
        return false;
    request.tag = received.message.tag;
    request.json = wire::TrailingText(received.message, sizeof(wire::WindowRequestBody));
    return true;
}

// False means either that the answer is too long, with nothing sent, or that sending failed.
bool WindowsAttachment::Answer(uint32_t tag, const std::string &json, std::span<const std::byte> data)
{
    if (json.size() + data.size() > MaxWindowAnswer())
        return false;
    // Only the JSON's length is sent; the data is whatever follows. With 20 bytes of JSON and 100
    // of data, Ask finds 120 bytes after the fixed part and splits them at 20.
    wire::WindowAnswerBody body{static_cast<uint32_t>(json.size()), 0};
    std::vector<std::byte> bytes(sizeof body + json.size() + data.size());
    std::memcpy(bytes.data(), &body, sizeof body);
    std::memcpy(bytes.data() + sizeof body, json.data(), json.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!data.empty())
        std::memcpy(bytes.data() + sizeof body + json.size(), data.data(), data.size());
    // Threads may answer at the same time; the lock keeps their messages from mixing on the
    // socket. The bytes are put together before it is taken.
    std::lock_guard guard(sending_);
    return SendMessage(socket_, wire::EncodeRaw(wire::MessageType::WindowAnswer, tag, bytes));
}

std::unique_ptr<WindowsLink> WindowsLink::Connect(const std::string &socketPath, std::string &why)
{
    const int socket = ConnectAndGreet(socketPath, why);
    return socket < 0 ? nullptr : std::unique_ptr<WindowsLink>(new WindowsLink(socket));
}

WindowsLink::~WindowsLink() { close(socket_); }

std::optional<std::vector<ProgramWithWindows>> WindowsLink::Programs(std::string &why)
{
    // A link serves one call at a time: of two concurrent calls, one could read and drop the
    // other's reply because of its tag.
    const uint32_t tag = nextTag_++;
    if (!SendMessage(socket_, wire::Encode<wire::MessageType::ListPrograms>(tag))) {
        why = std::string("send: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::optional<wire::Message> reply =
        ReceiveReply(socket_, wire::MessageType::Programs, tag, Clock::now() + kHostAnswers, kHostSilent, why);
    if (!reply)
        return std::nullopt;
    auto records = wire::RecordsOf<wire::MessageType::Programs>(*reply, wire::FixedPart<wire::ProgramsBody>(*reply).count);
    if (!records) {
        why = "the host's programs do not fit their count";
        return std::nullopt;
    }
    std::vector<ProgramWithWindows> programs;
    // A name that fills its whole field has no closing zero, so the search stops at the field's
    // end.
    for (const wire::ProgramRecord &record : *records)
        programs.push_back({record.processId, std::string(record.name, strnlen(record.name, sizeof record.name))});
    return programs;
}

std::optional<WindowsLink::Answer> WindowsLink::Ask(uint32_t processId, const std::string &json,
                                                    std::chrono::milliseconds timeout, std::string &why)
{
    // Checked before a tag is used or anything is sent, so the link stays fit for the next
    // request.
    if (json.size() > wire::kMaxMessage - sizeof(wire::MessageHeader) - sizeof(wire::WindowRequestBody)) {
        why = "the request is longer than a message can carry";
        return std::nullopt;
    }
    const uint32_t tag = nextTag_++;
    wire::WindowRequestBody body{processId, 0};
    if (!SendMessage(socket_, wire::Encode<wire::MessageType::WindowRequest>(tag, body, json))) {
        why = std::string("send: ") + std::strerror(errno);
        return std::nullopt;
    }
    // The time starts once the request is sent. Giving up here does not call the request back; its
    // late answer is dropped by a later call.
    std::optional<wire::Message> reply =
        ReceiveReply(socket_, wire::MessageType::WindowAnswer, tag, Clock::now() + timeout,
                     "the program did not answer within " + Seconds(timeout) + " s", why);
    if (!reply)
        return std::nullopt;
    auto answer = wire::FixedPart<wire::WindowAnswerBody>(*reply);
    const size_t rest = reply->body.size() - sizeof answer;
    // The length comes from the answering program and must stay within the bytes received. A
    // length equal to `rest` is fine and leaves the data empty.
    if (answer.jsonLength > rest) {
        why = "the program's answer does not fit its length";
        return std::nullopt;
    }
    const auto *start = reply->body.data() + sizeof answer;
    Answer given;
    given.json.assign(reinterpret_cast<const char *>(start), answer.jsonLength);
    given.data.assign(start + answer.jsonLength, start + rest);
    return given;
}

} // namespace ntsim::host

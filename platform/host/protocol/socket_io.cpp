/*
 * Moves framed messages across a stream socket, where one message may arrive in several pieces and
 * the next may follow straight on. Sending repeats until the whole encoding has gone out, with a
 * descriptor on the first piece only. Receiving reads a fixed-size header, checks it, then reads
 * as many bytes as its length announces and decodes the whole. A descriptor is accepted with the
 * header's bytes alone, and it stays open only when a complete, valid message is handed to the
 * caller.
 */
#include "socket_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntsim::host {
namespace {

// Closes every descriptor that a control message carried.
void CloseCarried(msghdr &header)
{
    // The kernel has already installed these descriptors in this process, so refusing the message
    // without closing them would leak them.
    for (cmsghdr *control = CMSG_FIRSTHDR(&header); control != nullptr; control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload's length tells how many came: two descriptors give 8 bytes after the control
        // header, so count is 2.
        size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof fd);
            close(fd);
        }
    }
}

// Reads exactly `length` bytes; the first read takes a descriptor if one comes.
ReceiveResult ReadExactly(int socket, std::byte *data, size_t length, int *fd, size_t &got, std::string &error)
{
    got = 0;
    while (got < length) {
        iovec part{data + got, length - got};
        // Room for more descriptors than the one allowed, so that extra ones are seen and refused;
        // MSG_CTRUNC reports those beyond the room.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // Close-on-exec is set as the descriptor is installed, which leaves no moment in which
        // another thread's exec could inherit it.
        ssize_t n = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string("recvmsg: ") + std::strerror(errno);
            return ReceiveResult::Failed;
        }
        if (header.msg_controllen > 0) {
            cmsghdr *first = CMSG_FIRSTHDR(&header);
            bool one = first != nullptr && first->cmsg_level == SOL_SOCKET && first->cmsg_type == SCM_RIGHTS &&
                       first->cmsg_len == CMSG_LEN(sizeof(int)) && CMSG_NXTHDR(&header, first) == nullptr &&
                       !(header.msg_flags & MSG_CTRUNC);
            // A null `fd` means that none may come here, as with a message's body; `*fd` already
            // set means that an earlier piece of the same header brought one.
            if (!one || fd == nullptr || *fd >= 0) {
                CloseCarried(header);
                error = "unexpected descriptors with a message";
                return ReceiveResult::Malformed;
            }
            std::memcpy(fd, CMSG_DATA(first), sizeof(int));
        } else if (header.msg_flags & MSG_CTRUNC) {
            error = "descriptors lost with a message";
            return ReceiveResult::Malformed;
        }
        // The peer closed its end. `got` tells the caller whether that fell between messages (0)
        // or inside one.
        if (n == 0)
            return ReceiveResult::Closed;
        got += static_cast<size_t>(n);
    }
    return ReceiveResult::Message;
}

} // namespace

// The caller keeps `fd`, since the kernel passes on a duplicate. After a failure part of the
// message may already have gone, so the stream can't carry another message from there.
bool SendMessage(int socket, const std::vector<std::byte> &bytes, int fd)
{
    size_t sent = 0;
    bool withFd = fd >= 0;
    while (sent < bytes.size()) {
        iovec part{const_cast<std::byte *>(bytes.data()) + sent, bytes.size() - sent};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        if (withFd) {
            std::memset(control, 0, sizeof control);
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            cmsghdr *carried = CMSG_FIRSTHDR(&header);
            carried->cmsg_level = SOL_SOCKET;
            carried->cmsg_type = SCM_RIGHTS;
            carried->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(carried), &fd, sizeof fd);
        }
        ssize_t n = sendmsg(socket, &header, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A partial send has delivered the descriptor already; attaching it again would give the
        // peer a second one.
        withFd = false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

namespace {

Received ReceiveWhole(int socket)
{
    Received received;
    std::byte headerBytes[sizeof(wire::MessageHeader)];
    size_t got = 0;
    received.result = ReadExactly(socket, headerBytes, sizeof headerBytes, &received.fd, got, received.error);
    if (received.result == ReceiveResult::Closed && got > 0) {
        received.result = ReceiveResult::Malformed;
        received.error = "the connection ended inside a message";
    }
    if (received.result != ReceiveResult::Message)
        return received;
    wire::MessageHeader header{};
    // Checked before the allocation: the length is now at most kMaxMessage and at least the
    // header's size, so the subtraction below can't wrap.
    if (wire::DecodeError error = wire::CheckHeader(headerBytes, header); error != wire::DecodeError::None) {
        received.result = ReceiveResult::Malformed;
        received.error = wire::Describe(error);
        return received;
    }
    std::vector<std::byte> bytes(header.length);
    std::memcpy(bytes.data(), headerBytes, sizeof headerBytes);
    // With no body the length asked for is 0 and this returns Message without touching the socket.
    // A Closed here is therefore a message cut short, even when no byte of its body came.
    received.result = ReadExactly(socket, bytes.data() + sizeof headerBytes, bytes.size() - sizeof headerBytes,
                                  nullptr, got, received.error);
    if (received.result == ReceiveResult::Closed) {
        received.result = ReceiveResult::Malformed;
        received.error = "the connection ended inside a message";
    }
    if (received.result == ReceiveResult::Message) {
        if (wire::DecodeError error = wire::Decode(bytes, received.message); error != wire::DecodeError::None) {
            received.result = ReceiveResult::Malformed;
            received.error = wire::Describe(error);
        }
    }
    return received;
}

} // namespace

Received ReceiveMessage(int socket)
{
    // A descriptor can come with the first bytes of a header that turns out malformed, or of a
    // message that the peer never finishes: whatever goes wrong, it is closed here, in one place.
    Received received = ReceiveWhole(socket);
    if (received.result != ReceiveResult::Message && received.fd >= 0) {
        close(received.fd);
        received.fd = -1;
    }
    return received;
}

} // namespace ntsim::host

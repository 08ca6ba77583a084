// The host's wire format for a peer's session (0x00xx: the greeting, the request areas' set-up),
// the host's own life (0x01xx) and the replies common to every request (0x7fxx). Part of wire.h's
// format: the same header, the same rules, little-endian fields of fixed size.
#pragma once

#include <cstdint>

namespace ntsim::host::wire {

inline constexpr uint32_t kMagic = 0x4853544e; // the bytes "NTSH"
inline constexpr uint32_t kVersion = 2;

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

} // namespace ntsim::host::wire

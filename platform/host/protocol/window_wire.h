// The host's wire format for a program's windows driven from outside (0x04xx): a program with
// windows attaches a connection of its own, on which the host forwards the requests of `ntsim ui`
// and its answers. Part of wire.h's format: the same header, the same rules, little-endian
// fields of fixed size; docs/host-protocol.md describes the same bytes, and the JSON that the
// requests and answers carry, for people.
#pragma once

#include <cstdint>

namespace ntsim::host::wire {

// WindowsAttach: the program's name follows (for people; at most kMaxProgramName bytes). The
// host answers WindowsAttached; from then on the connection carries WindowRequest from the host
// and WindowAnswer from the program.
struct WindowsAttachBody {
    uint32_t processId; // for people: the socket's credentials are what counts
    uint32_t reserved;
};
struct WindowsAttachedBody {
    int32_t status; // NT status: success, or why the windows were not taken
    uint32_t reserved;
};
inline constexpr uint32_t kMaxProgramName = 56;

// Programs: the answer to ListPrograms; `count` program records follow.
struct ProgramsBody {
    uint32_t count;
    uint32_t reserved;
};
struct ProgramRecord {
    uint32_t processId;
    uint32_t reserved;
    char name[kMaxProgramName]; // NUL-padded
};

// WindowRequest: the request's JSON text follows. From a client, `processId` names the program
// (0: the only one there is); from the host to the program, it is the program's own.
struct WindowRequestBody {
    uint32_t processId;
    uint32_t reserved;
};

// WindowAnswer: `jsonLength` bytes of the answer's JSON text follow, then a picture's PNG bytes
// for the rest of the body.
struct WindowAnswerBody {
    uint32_t jsonLength;
    uint32_t reserved;
};

} // namespace ntsim::host::wire

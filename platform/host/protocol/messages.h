// Every socket message of the host's protocol, stated once: its type, its name, who sends it, the
// fixed part of its body and what may follow that. The type enum, the decoder's check of a body's
// size, the host's choice of the service that takes a message, the encoders' check of the body
// they are given and the fuzz program's idea of a valid message are all drawn from this list;
// tests/host/protocol_description_test.cpp holds docs/host-protocol.md's tables to it, and
// tests/python holds the Python package's numbers and layouts to it.
//
// A new message goes at the end of its concern's rows, with a number of its concern's range.
#pragma once

#include "clock_wire.h"
#include "outside_wire.h"
#include "session_wire.h"
#include "window_wire.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ntsim::host::wire {

// A body of no bytes at all.
struct NoBody {};
// What may follow a body's fixed part, when no records do: a text for people, JSON, a picture.
struct Text {};
// Nothing may follow the fixed part.
struct Nothing {};

// Who sends a message: a peer (a program, a tool), the host, or a program about its own windows.
inline constexpr uint8_t kPeer = 1, kHost = 2, kProgram = 4;

// X(name, type, from, fixed part, what follows): what follows is Nothing, Text, or the layout of
// the records that follow (their count is in the fixed part).
#define NTSIM_HOST_MESSAGES(X)                                                 \
    /* 0x00xx: a peer's session */                                             \
    X(Hello, 0x0001, kPeer, HelloBody, Nothing)                                \
    X(Welcome, 0x0002, kHost, WelcomeBody, Nothing)                            \
    X(Refused, 0x0003, kHost, RefusedBody, Text)                               \
    X(AttachChannel, 0x0010, kPeer, AttachChannelBody, Nothing)                \
    X(ChannelAttached, 0x0011, kHost, ChannelAttachedBody, Nothing)            \
    /* 0x01xx: the host's own life */                                          \
    X(Stop, 0x0100, kPeer, NoBody, Nothing)                                    \
    X(Stopped, 0x0101, kHost, StoppedBody, Text)                               \
    X(Goodbye, 0x0102, kHost, NoBody, Nothing)                                 \
    /* 0x02xx: the machine outside the board (outside_wire.h) */              \
    X(ReadLines, 0x0200, kPeer, ReadLinesBody, Nothing)                        \
    X(Lines, 0x0201, kHost, LinesBody, BoardRecord)                            \
    X(DriveLines, 0x0202, kPeer, DriveLinesBody, DriveRecord)                  \
    X(ReadBoards, 0x0203, kPeer, ReadBoardsBody, Nothing)                      \
    X(Boards, 0x0204, kHost, BoardsBody, BoardSettingsRecord)                  \
    X(ReadNames, 0x0205, kPeer, ReadNamesBody, Nothing)                        \
    X(Names, 0x0206, kHost, NamesBody, NameRecord)                             \
    X(Watch, 0x0210, kPeer, WatchBody, Nothing)                                \
    X(Watching, 0x0211, kHost, WatchingBody, BoardRecord)                      \
    X(Events, 0x0212, kHost, EventsBody, EventRecord)                          \
    X(WaitLines, 0x0220, kPeer, WaitLinesBody, DriveRecord)                    \
    X(LinesHeld, 0x0221, kHost, LinesHeldBody, Nothing)                        \
    X(Schedule, 0x0230, kPeer, ScheduleBody, StepRecord)                       \
    X(Scheduled, 0x0231, kHost, ScheduledBody, Nothing)                        \
    X(ScheduleDone, 0x0232, kHost, ScheduleDoneBody, Nothing)                  \
    /* 0x03xx: the kernel's debug output (outside_wire.h) */                  \
    X(ReadDebug, 0x0300, kPeer, ReadDebugBody, Nothing)                        \
    X(DebugText, 0x0301, kHost, NoBody, Text)                                  \
    X(DebugEnd, 0x0302, kHost, NoBody, Nothing)                                \
    /* 0x04xx: a program's windows, driven from outside (window_wire.h) */    \
    X(WindowsAttach, 0x0400, kProgram, WindowsAttachBody, Text)                \
    X(ListPrograms, 0x0401, kPeer, NoBody, Nothing)                            \
    X(Programs, 0x0402, kHost, ProgramsBody, ProgramRecord)                    \
    X(WindowRequest, 0x0403, kPeer | kHost, WindowRequestBody, Text)           \
    X(WindowAnswer, 0x0404, kProgram | kHost, WindowAnswerBody, Text)          \
    X(WindowsAttached, 0x0405, kHost, WindowsAttachedBody, Nothing)            \
    /* 0x05xx: the machine's clock (clock_wire.h) */                          \
    X(ReadClock, 0x0500, kPeer, NoBody, Nothing)                               \
    X(ClockTime, 0x0501, kHost, ClockTimeBody, Nothing)                        \
    X(AdvanceClock, 0x0502, kPeer, AdvanceClockBody, Nothing)                  \
    X(RunClock, 0x0503, kPeer, RunClockBody, Nothing)                          \
    X(FollowClock, 0x0510, kPeer, NoBody, Nothing)                             \
    X(ClockFollowed, 0x0511, kHost, ClockFollowedBody, Nothing)                \
    X(ClockMoved, 0x0512, kHost, ClockMovedBody, Nothing)                      \
    X(ClockSettled, 0x0513, kPeer, ClockSettledBody, Nothing)                  \
    /* 0x7fxx: replies common to every request */                              \
    X(Failed, 0x7f00, kHost, FailedBody, Text)

enum class MessageType : uint16_t {
#define NTSIM_WIRE_ENUM(name, type, from, body, follows) name = type,
    NTSIM_HOST_MESSAGES(NTSIM_WIRE_ENUM)
#undef NTSIM_WIRE_ENUM
};

// Each range of types belongs to one concern, so that a later control of the host takes types
// of its own without reshaping the others: the type's high byte.
enum class Concern : uint8_t {
    Session = 0x00,
    HostLife = 0x01,
    Outside = 0x02,
    Debug = 0x03,
    Windows = 0x04,
    Clock = 0x05,
    Common = 0x7f,
};
constexpr Concern ConcernOf(MessageType type) { return static_cast<Concern>(static_cast<uint16_t>(type) >> 8); }

template <typename Layout>
inline constexpr uint32_t kLayoutSize = std::is_same_v<Layout, NoBody> || std::is_same_v<Layout, Text> ||
                                                std::is_same_v<Layout, Nothing>
                                            ? 0
                                            : sizeof(Layout);

struct MessageFacts {
    MessageType type;
    const char *name;
    uint8_t from;        // kPeer, kHost, kProgram
    uint32_t fixedSize;  // of the body's fixed part
    bool more;           // the fixed part may be followed by more bytes
    uint32_t recordSize; // of each record that follows; 0 when no records do
};

inline constexpr MessageFacts kMessages[] = {
#define NTSIM_WIRE_FACTS(name, type, from, body, follows)                                                    \
    {MessageType::name, #name, from, kLayoutSize<body>, !std::is_same_v<follows, Nothing>, kLayoutSize<follows>},
    NTSIM_HOST_MESSAGES(NTSIM_WIRE_FACTS)
#undef NTSIM_WIRE_FACTS
};

// The facts of a type, or nullptr for a type that this version does not have.
constexpr const MessageFacts *FactsOf(uint16_t type)
{
    for (const MessageFacts &facts : kMessages)
        if (static_cast<uint16_t>(facts.type) == type)
            return &facts;
    return nullptr;
}

constexpr bool SentBy(MessageType type, uint8_t sender)
{
    const MessageFacts *facts = FactsOf(static_cast<uint16_t>(type));
    return facts != nullptr && (facts->from & sender) != 0;
}

// The fixed part of each type's body, for the encoders: Body<MessageType::Hello> is HelloBody.
template <MessageType>
struct BodyOf;
#define NTSIM_WIRE_BODY(name, type, from, body, follows) \
    template <>                                          \
    struct BodyOf<MessageType::name> {                   \
        using Fixed = body;                              \
        using Follows = follows;                         \
    };
NTSIM_HOST_MESSAGES(NTSIM_WIRE_BODY)
#undef NTSIM_WIRE_BODY
template <MessageType type>
using Body = typename BodyOf<type>::Fixed;

} // namespace ntsim::host::wire

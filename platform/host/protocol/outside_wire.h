// The host's wire format for the machine outside the board (0x02xx: the lines' states, drives of
// their outside ends, a watch of changes and bus cycles) and for the kernel's debug output
// (0x03xx). Part of wire.h's format: the same header, the same rules, little-endian fields of
// fixed size; docs/host-protocol.md describes the same bytes for people.
#pragma once

#include <cstdint>

namespace ntsim::host::wire {

// A board as the driver numbers them: the boards in slot order. kAllBoards asks for each.
inline constexpr uint32_t kAllBoards = 0xFFFFFFFF;

// ReadLines: which board.
struct ReadLinesBody {
    uint32_t board;
    uint32_t reserved;
};

// One line as it stands.
struct LineRecord {
    uint8_t level;     // 0 or 1
    uint8_t source;    // LineSource
    uint8_t latch;     // 0 or 1
    uint8_t mode;      // of the line's group, 0 to 2
    uint8_t direction; // Ppi8255::Direction
    uint8_t signal;    // Ppi8255::Signal
    uint8_t contended; // 1: two outputs tied by the loopback cable drive it to different levels
    uint8_t reserved;
};
static_assert(sizeof(LineRecord) == 8);

inline constexpr unsigned kLinesPerBoard = 24;

struct BoardRecord {
    uint32_t board;
    uint32_t slot;
    LineRecord lines[kLinesPerBoard]; // port A's bit 0 first
};
static_assert(sizeof(BoardRecord) == 8 + 8 * kLinesPerBoard);

// Lines: the answer to ReadLines and DriveLines; `count` board records follow.
struct LinesBody {
    uint32_t count;
    uint32_t reserved;
};

// ReadBoards: each board's place and settings (its reserved words 0); answered by Boards, whose
// `count` board settings records follow.
struct ReadBoardsBody {
    uint32_t reserved[2];
};
struct BoardsBody {
    uint32_t count;
    uint32_t reserved;
};
struct BoardSettingsRecord {
    uint32_t board;
    uint32_t slot;    // as the machine numbers its slots, from 0 (the driver says slot + 1)
    uint16_t base;    // the I/O base that POS register 3 gives
    uint8_t irq;      // the interrupt level of POS register 2
    uint8_t enabled;  // 1: the card enable bit is set
    uint32_t reserved;
};

// ReadNames: the names that the machine file gives lines and ports; answered by Names, whose
// `count` name records follow.
struct ReadNamesBody {
    uint32_t board; // or kAllBoards
    uint32_t reserved;
};
struct NamesBody {
    uint32_t count;
    uint32_t reserved;
};
inline constexpr unsigned kMaxNameLength = 32; // the machine file's kMaxLineNameLength
struct NameRecord {
    uint32_t board;
    uint8_t port;
    uint8_t mask;   // one bit for a line, 0xff for the whole port
    uint8_t length; // of `name`, 1 to kMaxNameLength; the rest of it is 0
    uint8_t reserved;
    char name[kMaxNameLength];
};

// DriveLines: `count` drive records follow, all done together.
struct DriveLinesBody {
    uint32_t board;
    uint32_t count;
};
struct DriveRecord {
    uint8_t port;    // 0 to 2
    uint8_t mask;
    uint8_t levels;
    uint8_t release; // 0: drive the lines of `mask` to `levels`; 1: let them go to the pull-ups
};
inline constexpr uint32_t kMaxDrives = 16;

// Watch: what the client wants to hear of. Once answered (Watching) the connection carries
// Events from the host alone; anything more from the client ends it.
inline constexpr uint32_t kWatchChanges = 1;
inline constexpr uint32_t kWatchCycles = 2;
struct WatchBody {
    uint32_t what;
    uint32_t reserved;
};
// Watching: when the watch began (nanoseconds since the host started) and every board's lines
// then; `count` board records follow.
struct WatchingBody {
    uint64_t nanoseconds;
    uint32_t count;
    uint32_t reserved;
};

enum class EventKind : uint8_t { Change = 1, Cycle = 2 };
struct EventRecord {
    uint64_t nanoseconds; // since the host started
    uint32_t board;
    uint8_t kind;         // EventKind
    // A change: the line, its level before and after, who sets the new one (LineSource).
    uint8_t port;
    uint8_t bit;
    uint8_t from;
    uint8_t to;
    uint8_t source;
    // A cycle: the register's offset from the board's base, the value on the bus, 1 for a write.
    uint8_t offset;
    uint8_t value;
    uint8_t write;
    uint8_t contended; // a change: as a line record's, after it
    uint8_t reserved[2];
};

// Events: `count` event records follow, in the order they happened. `lost` events came while
// the client was not reading fast enough and are not there (the host never waits for a watcher).
struct EventsBody {
    uint32_t count;
    uint32_t lost;
};

// WaitLines: `count` condition records follow (DriveRecord's layout, `release` 0): the lines of
// `mask` on `port` at their bits of `levels`, all together. The host answers LinesHeld once they
// hold, at once when they already do: the check and the watch that follows it are one step of
// the machine, so that no change falls between them. Anything more from the client ends it.
struct WaitLinesBody {
    uint32_t board;
    uint32_t count;
};
// LinesHeld: when the lines first held together (nanoseconds since the host started).
struct LinesHeldBody {
    uint64_t nanoseconds;
};

// Schedule: timed drives of the board's outside ends, done by the host. `count` step records
// follow, in the order of their times; records of the same time are one step, done together.
// The whole is played `rounds` times (0: until the client ends the connection), a round starting
// `period` nanoseconds after the last (at least the last step's time when it repeats). Answered
// by Scheduled as it starts and ScheduleDone once every round was played; anything more from the
// client ends it, and so does the end of its connection. A kept plan (kScheduleKept) is the
// host's once Scheduled answers, after the steps due at its start were done: it plays on after
// the connection ends, until its last round or the host's stop, and nothing more is sent about
// it; it has a last round.
inline constexpr uint32_t kScheduleKept = 1;
struct ScheduleBody {
    uint32_t board;
    uint32_t count;
    uint32_t rounds;
    uint32_t flags; // kScheduleKept, else 0
    uint64_t period;
};
inline constexpr uint8_t kStepDrive = 0, kStepRelease = 1;
// What the outside end of the step's lines did when the plan began, again.
inline constexpr uint8_t kStepRestore = 2;
struct StepRecord {
    uint64_t at;     // nanoseconds from the start of the round
    uint8_t port;    // 0 to 2
    uint8_t mask;
    uint8_t levels;
    uint8_t kind;    // kStepDrive, kStepRelease or kStepRestore
    uint32_t reserved;
};
struct ScheduledBody {
    uint64_t start; // nanoseconds since the host started: time 0 of the first round
};
struct ScheduleDoneBody {
    uint64_t lastStep;      // when the last step was due
    uint64_t worstLateness; // how long after its time the latest step came, in nanoseconds
};

// ReadDebug: the debug output so far, as DebugText messages and then DebugEnd; with `follow`,
// no DebugEnd but DebugText as more is written, until the connection ends (the client sends
// nothing more).
struct ReadDebugBody {
    uint32_t follow;
    uint32_t reserved;
};
// DebugText carries the text alone; DebugEnd has no body.

} // namespace ntsim::host::wire

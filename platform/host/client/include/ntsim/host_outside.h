// A connection to a running host for the machine outside the board and the kernel's debug
// output: what `ntsim lines`, `set`, `release`, `watch`, `record`, `dbg` and `panel` ask of it.
#pragma once

#include <ntsim/machine.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ntsim::host {

namespace wire {
struct Message;
enum class MessageType : uint16_t;
} // namespace wire

// One board's lines, the board numbered as the driver numbers them (in slot order).
struct BoardLines {
    unsigned board = 0;
    unsigned slot = 0;
    std::array<LineState, kLineCount> lines{};
};

// A board's place and its POS settings.
struct BoardSettingsOf {
    unsigned board = 0;
    unsigned slot = 0; // as the machine numbers its slots, from 0; the driver says slot + 1
    BoardSettings settings;
};

// A name that the machine file gives a line (`mask` one bit) or a whole port (0xff) of a board.
struct LineNameOf {
    unsigned board = 0;
    unsigned port = 0;
    uint8_t mask = 0xFF;
    std::string name;
};

// A change of a line or a bus cycle of a board, as a watch hears of them.
struct OutsideEvent {
    uint64_t nanoseconds = 0; // since the host started
    unsigned board = 0;
    bool isCycle = false;
    LineChange change{};      // when !isCycle (its slot is the board's)
    BoardCycle cycle{};       // when isCycle (its slot is the board's)
};

// A drive of the outside ends at a time of a timed plan: `at` nanoseconds after its round
// began; `restore` gives the drive's lines back what the outside did with them when the plan
// began (the drive's levels and release are then ignored).
struct TimedDrive {
    uint64_t at = 0;
    OutsideDrive drive{};
    bool restore = false;
};

// A plan of timed drives played by the host: its steps in time order (drives of the same time
// are one step), played `rounds` times (0: until the connection ends), a round starting
// `period` nanoseconds after the one before.
struct TimedPlan {
    std::vector<TimedDrive> steps;
    uint32_t rounds = 1;
    uint64_t period = 0;
};

class OutsideLink {
public:
    // Connects to the host on `socketPath`; nothing, with `why` set, when there is none there
    // or it refuses.
    static std::unique_ptr<OutsideLink> Connect(const std::string &socketPath, std::string &why);
    ~OutsideLink();
    OutsideLink(const OutsideLink &) = delete;
    OutsideLink &operator=(const OutsideLink &) = delete;

    // Each board's lines, or board `board`'s alone.
    std::optional<std::vector<BoardLines>> ReadLines(std::optional<unsigned> board, std::string &why);
    // Each board's slot, I/O base, interrupt level and whether its card is enabled.
    std::optional<std::vector<BoardSettingsOf>> ReadBoards(std::string &why);
    // The names of each board's lines and ports, or board `board`'s alone.
    std::optional<std::vector<LineNameOf>> ReadNames(std::optional<unsigned> board, std::string &why);
    // Drives or releases outside ends of board `board`'s lines, all together (the drives'
    // slots are ignored); the board's lines after.
    std::optional<BoardLines> Drive(unsigned board, std::span<const OutsideDrive> drives, std::string &why);

    // Begins a watch of changes, cycles or both: every board's lines as the watch began, and
    // the time then. The link carries the watch's events alone from then on.
    struct WatchStart {
        uint64_t nanoseconds = 0;
        std::vector<BoardLines> boards;
    };
    std::optional<WatchStart> Watch(bool changes, bool cycles, std::string &why);
    enum class Next { Events, TimedOut, Ended };
    // The next events of a watch: waits at most `timeout` (forever when negative). `lost`
    // counts events that the host had to drop for this watcher. Ended: the host stopped or went.
    Next NextEvents(std::vector<OutsideEvent> &events, uint32_t &lost, std::chrono::milliseconds timeout,
                    std::string &why);

    // Waits until the lines that `conditions` name (port, mask, levels; their slots and releases
    // ignored) hold those levels on board `board`, all together: at once when they already do.
    // Held, with `nanoseconds` the host's time when they first held; TimedOut after `timeout`
    // (forever when negative) or when `stopped` (asked every 100 ms) says so; Failed, with `why`.
    enum class Wait { Held, TimedOut, Failed };
    Wait WaitFor(unsigned board, std::span<const OutsideDrive> conditions, std::chrono::nanoseconds timeout,
                 uint64_t &nanoseconds, std::string &why, const std::function<bool()> &stopped = {});

    // Has the host play `plan` on board `board` and waits until it was played: Played, with
    // the host's times of its start and its last step and how late the latest step came;
    // Stopped when `stopped` (asked every 100 ms) says so first (the plan ends with the
    // connection); Failed, with `why`.
    struct Played {
        uint64_t start = 0;
        uint64_t lastStep = 0;
        uint64_t worstLateness = 0;
    };
    enum class Play { Played, Stopped, Failed };
    Play PlayPlan(unsigned board, const TimedPlan &plan, Played &played, std::string &why,
                  const std::function<bool()> &stopped = {});
    // Leaves `plan` (one with a last round) to the host, which plays it on after this link has
    // gone: returns once the steps due at its start are done, with the host's time of its start.
    std::optional<uint64_t> KeepPlan(unsigned board, const TimedPlan &plan, std::string &why);

    // The debug output so far; with `follow`, each piece as it is written, until `text` returns
    // false, `stopped` (asked at least every 100 ms) says so or the host stops. False, with `why`
    // set, when the host could not be asked or went away before the output so far was in.
    bool ReadDebug(bool follow, const std::function<bool(std::string_view text)> &text, std::string &why,
                   const std::function<bool()> &stopped = {});

    // Whether the last request failed because its board does not exist.
    bool NoSuchBoard() const { return noSuchBoard_; }
    // Whether a watch or a follow ended because the host stopped (it said goodbye); a stream
    // that ends otherwise is a host that died or went away.
    bool HostStopped() const { return hostStopped_; }

    // The connection's descriptor, for a caller that waits on it with others (a signal's pipe).
    int Socket() const { return socket_; }

private:
    explicit OutsideLink(int socket) : socket_(socket) {}
    // Sends a request and waits for its answer of type `answer`.
    std::optional<wire::Message> Ask(const std::vector<std::byte> &request, wire::MessageType answer,
                                     std::string &why);
    std::optional<std::vector<BoardLines>> AskLines(const std::vector<std::byte> &request, std::string &why);
    // Sends the plan as a Schedule with `flags`; its start once the host answers Scheduled.
    std::optional<uint64_t> Schedule(unsigned board, const TimedPlan &plan, uint32_t flags, std::string &why);
    int socket_;
    uint32_t nextTag_ = 1;
    bool noSuchBoard_ = false;
    bool hostStopped_ = false;
};

} // namespace ntsim::host

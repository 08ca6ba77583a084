// The simulated Micro Channel PC: eight slots with their POS data, I/O and memory decoding,
// the digital I/O boards in them and the lines outside the boards.
#pragma once

#include "ntsim/faults.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntsim/ppi8255.h"

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

// The Micro Channel slots of the machine, numbered 0 to 7.
inline constexpr unsigned kSlotCount = 8;
// The adapter ID by which the 24-line digital I/O board identifies itself in its POS data.
inline constexpr uint16_t kDioBoardAdapterId = 0x6028;
// The board's 24 lines: ports A, B and C of its 8255, eight lines each.
inline constexpr unsigned kPortCount = Ppi8255::kPortCount;
inline constexpr unsigned kLineCount = kPortCount * Ppi8255::kBitsPerPort;
using PortLevels = Ppi8255::PortLevels;

// The I/O space: 64 KiB of byte ports.
inline constexpr uint64_t kIoSpaceSize = 0x10000;
// Where the I/O space appears in physical memory when the machine maps it there.
inline constexpr uint64_t kIoSpaceMemoryWindow = 0xE0000000;

enum class Translation {
    Io,     // bus I/O addresses stay I/O addresses
    Memory, // bus I/O addresses become a memory window (I/O space mapped into memory)
};
std::ostream &operator<<(std::ostream &out, Translation translation);

// What the digital I/O board's POS registers 2 and 3 hold. Register 2: bit 0 card enable,
// bits 4 to 7 the timer interrupt level (bits 1 to 3 are free); register 3: bits 8 to 15 of
// the I/O base address. Registers 4 and 5 are not used by the board.
struct BoardSettings {
    uint16_t base = 0x300; // a multiple of 256: the POS data holds its upper byte alone
    uint8_t irq = 5;       // 0 to 15
    bool enabled = true;
    bool operator==(const BoardSettings &) const = default;
};
std::array<uint8_t, 4> PosRegisters(const BoardSettings &settings); // POS registers 2 to 5
BoardSettings SettingsFromPos(const std::array<uint8_t, 4> &pos);

// A name that the machine file gives one line (`mask` one bit) or a whole port (0xFF), for
// people and scripts to use where they would write "B" or "A0". Names are unique on their board
// and none could be read as a port or a line.
inline constexpr size_t kMaxLineNameLength = 32; // bytes
struct LineNaming {
    unsigned port = 0;
    uint8_t mask = 0xFF;
    std::string name;
    bool operator==(const LineNaming &) const = default;
};

struct SlotConfig {
    unsigned number = 0;                        // 0..7
    uint16_t adapter = kDioBoardAdapterId;      // adapter ID (POS registers 0 and 1)
    std::array<uint8_t, 4> pos{};               // POS registers 2..5
    PortLevels lines = Ppi8255::kAllHigh;       // levels at the outside end of ports A, B, C
    // The lines whose outside end is driven (to its level in `lines`); the others are left to
    // the board's pull-ups. A low level is always driven: a pull-up only pulls high.
    PortLevels outsideDriven{};
    bool loopback = false;                      // port A's lines tied to port B's
    std::vector<LineNaming> names;               // the lines and ports the file names
};

// The digital I/O board in `slot` with the given POS settings, its lines pulled up.
SlotConfig DioBoardSlot(unsigned slot, const BoardSettings &settings = {});

struct ClaimRange {
    uint64_t start = 0;
    uint64_t length = 0;
    bool operator==(const ClaimRange &) const = default;
};

// The I/O ranges that the system board of every Micro Channel PC takes for itself: its own
// devices at 0x000-0x0FF (DMA, interrupt controllers, timer, keyboard, the setup registers at
// 0x94 and 0x96) and the POS registers of the slot in setup at 0x100-0x107.
inline constexpr ClaimRange kSystemBoardRanges[] = {{0x000, 0x100}, {0x100, 0x8}};

struct MachineConfig {
    Translation translation = Translation::Io;
    std::vector<SlotConfig> slots;             // occupied slots only
    std::vector<ClaimRange> claims;            // I/O ranges already claimed by another owner
    std::vector<std::pair<Failable, unsigned>> faults; // operation, which call fails
    std::string source = "(default machine)";  // where the description came from

    // One board in slot 0 with the default settings (enabled, interrupt level 5, base 0x300:
    // POS registers 2..5 = 0x51 0x03 0x00 0x00), lines pulled up, I/O.
    static MachineConfig Default();
};

// The ranges a machine of this description claims itself: the system board's, then those
// the machine file lists.
std::vector<ClaimRange> MachineClaims(const MachineConfig &config);

// Reads a machine file (TOML). On failure returns nothing and sets `error` to one line that
// names the file, the key and the problem.
std::optional<MachineConfig> LoadMachineFile(const std::string &path, std::string &error);
std::optional<MachineConfig> ParseMachineText(std::string_view text, const std::string &sourceName,
                                              std::string &error);
// The file that NTSIM_MACHINE names, or the default machine when it is not set.
std::optional<MachineConfig> MachineConfigFromEnvironment(std::string &error);

// One bus cycle, as the machine's record keeps it.
struct BusAccess {
    enum class Kind : uint8_t { IoRead, IoWrite, MemoryRead, MemoryWrite };
    Kind kind;
    uint64_t address;
    uint8_t value;
    bool operator==(const BusAccess &) const = default;
};
// "IoWrite 0x303 = 0x9b": how a test's failure and a tool show a cycle.
std::ostream &operator<<(std::ostream &out, const BusAccess &access);

// Who sets the level on a line of a board's connector: the board's chip driving it, whatever
// is wired to its outside end, the pull-up when nothing drives it, or, with the loopback
// cable, the chip driving the line of the other port that the cable ties it to.
enum class LineSource : uint8_t { Board, Outside, PullUp, Loopback };
const char *LineSourceName(LineSource source); // "board", "outside", "pull-up", "loopback"

// One line of a board as it stands.
struct LineState {
    uint8_t level = 1;        // on the wire, 0 or 1
    LineSource source = LineSource::PullUp;
    uint8_t latch = 0;        // the chip's output latch bit for the line
    Ppi8255::LineRole role;   // what the chip makes of the line
    // Fought over: the loopback cable ties two outputs of the board that drive it to
    // different levels (the low one wins).
    bool contended = false;
};

// The outside end of lines of the board in `slot`: the lines of `mask` on `port` are driven to
// their bits of `levels`, or with `release` let go to the pull-ups.
struct OutsideDrive {
    unsigned slot = 0;
    unsigned port = 0;
    uint8_t mask = 0xFF;
    uint8_t levels = 0xFF;
    bool release = false;
};

// A change of a line's level, and who sets the new level.
struct LineChange {
    unsigned slot;
    unsigned port;
    unsigned bit;
    uint8_t from;
    uint8_t to;
    LineSource source;
    bool contended = false; // after the change: as LineState's
    bool operator==(const LineChange &) const = default;
};

// A bus cycle that a board answered: its register (offset from the board's base), the value
// on the data bus, read or write.
struct BoardCycle {
    unsigned slot;
    unsigned offset;
    uint8_t value;
    bool write;
    bool operator==(const BoardCycle &) const = default;
};

// Told of every cycle a board answers and every change of a line's level. Each step of the
// machine (a bus cycle, a drive of the outside) has one time on the machine's clock, and within
// it the cause comes first: the cycle, or the lines that the outside changed, then the board's
// reactions. Called with the machine locked: an observer must not call the machine.
class MachineObserver {
public:
    virtual ~MachineObserver() = default;
    virtual void OnBoardCycle(const BoardCycle &, uint64_t /*nanoseconds*/) {}
    virtual void OnLineChange(const LineChange &, uint64_t /*nanoseconds*/) {}
};

class Machine {
public:
    explicit Machine(const MachineConfig &config);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    const MachineConfig &Config() const;

    // The slots of the digital I/O boards as the driver numbers the boards: board N is the Nth
    // such adapter in slot order, whether or not its card is enabled.
    std::vector<unsigned> BoardSlots() const;

    // POS data of a slot: adapter ID (little-endian) and POS registers 2..5; nothing for an
    // empty slot or a slot number above 7.
    std::optional<std::array<uint8_t, 6>> PosData(unsigned slot) const;

    // Translates a bus I/O address. Sets the address space (1 I/O, 0 memory) and the
    // translated address; false when the address cannot be translated.
    bool TranslateIo(uint64_t busAddress, uint32_t &addressSpace, uint64_t &translated) const;

    // Bus cycles: one 8-bit access each, atomic per access. Unclaimed addresses read 0xFF.
    uint8_t IoRead(uint64_t port);
    void IoWrite(uint64_t port, uint8_t value);
    uint8_t MemoryRead(uint64_t physical);
    void MemoryWrite(uint64_t physical, uint8_t value);

    // The ranges the machine itself claims: the system board's and those the machine file lists.
    std::vector<ClaimRange> Claims() const;

    // Drives the outside end of all eight lines of port 0..2 (A, B, C) of the board in `slot`
    // to `level`. Ignored where there is no such board or port.
    void SetLines(unsigned slot, unsigned port, uint8_t level);
    // Drives or releases the outside end of lines, all together: no cycle sees some of them
    // done and others not. Nothing is done, and false returned, when one names a slot without
    // a board or a port above 2.
    bool DriveOutside(std::span<const OutsideDrive> drives);
    // What the outside end of each port of the board in `slot` does: the lines it drives, and
    // their levels; nothing where there is no board.
    struct OutsideEnds {
        PortLevels driven{};
        PortLevels levels{};
    };
    std::optional<OutsideEnds> OutsideEndsOf(unsigned slot) const;
    // What the connector shows on port 0..2: the chip's levels where it drives, else what the
    // outside, the pull-ups or the loopback cable give. 0xFF where there is no such board or port.
    uint8_t Lines(unsigned slot, unsigned port) const;
    // Each of the board's 24 lines (port A's bit 0 first); nothing where there is no board.
    std::optional<std::array<LineState, kLineCount>> LineStates(unsigned slot) const;

    // Observers are not owned; one is removed before it goes away. `linesNow`, when given, gets
    // each board's lines (by slot; nothing for a slot without a board) as the observer starts
    // to hear: taken in the same step, so that no change falls between them.
    using SlotLines = std::array<std::optional<std::array<LineState, kLineCount>>, kSlotCount>;
    void AddObserver(MachineObserver *observer, SlotLines *linesNow = nullptr);
    void RemoveObserver(MachineObserver *observer);

    // The record of bus cycles, off until started; Take returns it and empties it.
    void StartRecording();
    void StopRecording();
    std::vector<BusAccess> TakeRecord();

private:
    friend void LockMachineForFork();
    friend void UnlockMachineAfterFork();
    void LockForFork() const;
    void UnlockAfterFork() const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The machine of this process. Boot installs it; the HAL and the kernel reach it here.
Machine *CurrentMachine();
void InstallMachine(std::unique_ptr<Machine> machine); // replaces (and destroys) the previous

// Around fork: the installed machine is held between two cycles, so that the child, which has
// only the forking thread, never finds it locked by a thread it does not have.
void LockMachineForFork();
void UnlockMachineAfterFork();
} // namespace ntsim

#pragma GCC visibility pop

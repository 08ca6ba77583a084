// The simulated Micro Channel PC: eight slots with their POS data, I/O and memory decoding,
// the digital I/O boards in them and the lines outside the boards.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ntsim {

// The I/O space: 64 KiB of byte ports.
inline constexpr uint64_t kIoSpaceSize = 0x10000;
// Where the I/O space appears in physical memory when the machine maps it there.
inline constexpr uint64_t kIoSpaceMemoryWindow = 0xE0000000;

enum class Translation {
    Io,     // bus I/O addresses stay I/O addresses
    Memory, // bus I/O addresses become a memory window (I/O space mapped into memory)
};
std::ostream &operator<<(std::ostream &out, Translation translation);

struct SlotConfig {
    unsigned number = 0;                       // 0..7
    uint16_t adapter = 0x6028;                 // adapter ID (POS registers 0 and 1)
    std::array<uint8_t, 4> pos{};              // POS registers 2..5
    std::array<uint8_t, 3> lines{0xFF, 0xFF, 0xFF}; // external levels of ports A, B, C
    bool loopback = false;                     // port A's lines tied to port B's
};

struct ClaimRange {
    uint64_t start = 0;
    uint64_t length = 0;
};

struct MachineConfig {
    Translation translation = Translation::Io;
    std::vector<SlotConfig> slots;             // occupied slots only
    std::vector<ClaimRange> claims;            // I/O ranges already claimed by another owner
    std::vector<std::pair<std::string, unsigned>> faults; // operation, which call fails
    std::string source = "(default machine)";  // where the description came from

    // One board in slot 0, POS registers 2..5 = 0x51 0x03 0x00 0x00, lines pulled up, I/O.
    static MachineConfig Default();
};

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

class Machine {
public:
    explicit Machine(const MachineConfig &config);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    const MachineConfig &Config() const;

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

    // The levels outside the board in `slot` on port 0..2 (A, B, C). Ignored where there is no
    // such board or port.
    void SetLines(unsigned slot, unsigned port, uint8_t level);
    // What the connector shows on port 0..2: output latches where the chip drives, else lines.
    // 0xFF where there is no such board or port.
    uint8_t Lines(unsigned slot, unsigned port) const;

    // The record of bus cycles, off until started; Take returns it and empties it.
    void StartRecording();
    void StopRecording();
    std::vector<BusAccess> TakeRecord();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The machine of this process. Boot installs it; the HAL and the kernel reach it here.
Machine *CurrentMachine();
void InstallMachine(std::unique_ptr<Machine> machine); // replaces (and destroys) the previous
} // namespace ntsim

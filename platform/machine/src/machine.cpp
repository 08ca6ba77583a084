#include "ntsim/machine.h"
#include "ntsim/machine_clock.h"
#include "ntsim/short_lock.h"

#include "dio_board.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <ostream>

namespace ntsim {
namespace {

constexpr uint8_t kNothingDecodes = 0xFF;
constexpr uint8_t kCardEnable = 0x01;

} // namespace

std::array<uint8_t, 4> PosRegisters(const BoardSettings &settings)
{
    return {static_cast<uint8_t>((settings.irq & 0x0F) << 4 | (settings.enabled ? kCardEnable : 0)),
            static_cast<uint8_t>(settings.base >> 8), 0x00, 0x00};
}

BoardSettings SettingsFromPos(const std::array<uint8_t, 4> &pos)
{
    return {static_cast<uint16_t>(pos[1] << 8), static_cast<uint8_t>(pos[0] >> 4),
            (pos[0] & kCardEnable) != 0};
}

SlotConfig DioBoardSlot(unsigned slot, const BoardSettings &settings)
{
    SlotConfig config;
    config.number = slot;
    config.adapter = kDioBoardAdapterId;
    config.pos = PosRegisters(settings);
    return config;
}

const char *LineSourceName(LineSource source)
{
    switch (source) {
    case LineSource::Board: return "board";
    case LineSource::Outside: return "outside";
    case LineSource::PullUp: return "pull-up";
    case LineSource::Loopback: return "loopback";
    }
    return "?";
}

MachineConfig MachineConfig::Default()
{
    MachineConfig config;
    config.slots.push_back(DioBoardSlot(0));
    return config;
}

// Each bus cycle is atomic. While nobody records or watches, a cycle takes the locks of the
// boards that answer it alone, so that threads working on different boards never wait for each
// other; once the record or an observer wants every cycle, a cycle also takes the machine's
// lock, which keeps the record and the observers' steps in the order in which they happened.
// Everything else that looks at the boards, and whatever changes who watches, takes the
// machine's lock and then every board's (the order locks are always taken in: the machine's,
// then the boards' by slot). A read that changes nothing (a board with no group strobed, nobody
// recording or watching) takes no lock at all: each board publishes, after every step of the
// machine, what such a read of each register gives, and a read of one board is one load of
// that word, which is as atomic as the cycle under the lock. Processors that poll a board
// share its word and write nothing.
struct Machine::Impl {
    // On lines of its own: the threads of different boards write only their own board's.
    struct alignas(64) Slot {
        const SlotConfig *config = nullptr;
        std::optional<DioBoard> board; // only adapters this machine models decode anything
        uint64_t base = 0;
        bool enabled = false;
    };

    // A board's quiet reads (DioBoard::QuietReads) with kQuiet set, or 0 while a read of it
    // must take the lock. On a line of its own: the lock's word changes with every write.
    struct alignas(64) PublishedReads {
        std::atomic<uint64_t> word{0};
    };
    // A board's lock, on a line of its own.
    struct alignas(64) BoardLock {
        ShortLock lock;
    };

    // The locks of the boards in `slots` (a bit each), taken by slot, held while this lives.
    class BoardsHeld {
    public:
        BoardsHeld(Impl &impl, unsigned slots) : impl_(impl), slots_(slots)
        {
            for (unsigned each = slots; each; each &= each - 1)
                impl_.boardLocks[std::countr_zero(each)].lock.lock();
        }
        ~BoardsHeld()
        {
            for (unsigned each = slots_; each; each &= each - 1)
                impl_.boardLocks[std::countr_zero(each)].lock.unlock();
        }
        BoardsHeld(const BoardsHeld &) = delete;
        BoardsHeld &operator=(const BoardsHeld &) = delete;

    private:
        Impl &impl_;
        const unsigned slots_;
    };

    // The machine's lock and every board's: the whole machine stands still while this lives.
    class WholeMachine {
    public:
        explicit WholeMachine(Impl &impl) : machine_(impl.mutex), boards_(impl, impl.boardSlots) {}

    private:
        std::lock_guard<ShortLock> machine_;
        BoardsHeld boards_;
    };
    static constexpr uint64_t kQuiet = uint64_t{1} << 32;
    // The I/O space in pages of 256 ports, for finding the boards that decode a port.
    static constexpr unsigned kPageShift = 8;
    static constexpr uint64_t kPageCount = kIoSpaceSize >> kPageShift;

    explicit Impl(const MachineConfig &c) : config(c)
    {
        for (const SlotConfig &slotConfig : config.slots) {
            if (slotConfig.number >= kSlotCount)
                continue;
            Slot &slot = slots[slotConfig.number];
            slot.config = &slotConfig;
            // A card whose enable bit is clear keeps off the bus: it answers no cycle, while
            // its lines stay what its chip and the outside make of them.
            if (slotConfig.adapter == kDioBoardAdapterId) {
                const BoardSettings settings = SettingsFromPos(slotConfig.pos);
                slot.board.emplace(slotConfig);
                boardSlots |= 1u << slotConfig.number;
                slot.base = settings.base;
                slot.enabled = settings.enabled;
            }
        }
        for (unsigned number = 0; number < kSlotCount; ++number) {
            const Slot &slot = slots[number];
            if (!slot.board || !slot.enabled || slot.base >= kIoSpaceSize)
                continue;
            const uint64_t last = std::min(slot.base + DioBoard::kWindowLength, kIoSpaceSize) - 1;
            for (uint64_t page = slot.base >> kPageShift; page <= last >> kPageShift; ++page)
                slotsInPage[page] |= static_cast<uint8_t>(1u << number);
        }
        PublishAll();
    }

    DioBoard *BoardIn(unsigned slotNumber)
    {
        return slotNumber < kSlotCount && slots[slotNumber].board ? &*slots[slotNumber].board : nullptr;
    }

    // The slots whose boards answer a cycle of `port`, one bit each. The page table holds only
    // enabled boards: what is left to ask is whether the port lies in a board's window.
    unsigned Decoding(uint64_t port) const
    {
        if (port >= kIoSpaceSize)
            return 0;
        unsigned decoding = 0;
        for (unsigned candidates = slotsInPage[port >> kPageShift]; candidates; candidates &= candidates - 1) {
            const unsigned number = static_cast<unsigned>(std::countr_zero(candidates));
            if (InWindow(slots[number], port))
                decoding |= 1u << number;
        }
        return decoding;
    }

    // `port` is the I/O port the cycle reaches (kIoSpaceSize or above: none); `address` is
    // what the bus carried, as the record keeps it. Boards whose windows overlap all answer a
    // read, and a low bit wins on the data bus.
    uint8_t Read(uint64_t port, uint64_t address, BusAccess::Kind kind)
    {
        const unsigned decoding = Decoding(port);
        if (decoding == 0 && !watched.load(std::memory_order_acquire))
            return kNothingDecodes;
        // One board (std::has_single_bit would call out for a popcount).
        if (decoding != 0 && (decoding & (decoding - 1)) == 0) {
            const unsigned number = static_cast<unsigned>(std::countr_zero(decoding));
            const uint64_t word = published[number].word.load(std::memory_order_acquire);
            if (word & kQuiet) {
                const auto offset = static_cast<unsigned>(port - slots[number].base);
                return DioBoard::Populated(offset) ? static_cast<uint8_t>(word >> (8 * offset))
                                                   : Ppi8255::kFloatingBus;
            }
        }
        return ReadCycle(decoding, address, kind, port);
    }

    void Write(uint64_t port, uint64_t address, uint8_t value, BusAccess::Kind kind)
    {
        const unsigned decoding = Decoding(port);
        if (decoding == 0 && !watched.load(std::memory_order_acquire))
            return; // a cycle that nobody hears
        Cycle(decoding, address, kind, true, value, port);
    }

    // One cycle on the bus, answered by every board in `decoding`: what a read gives, or the
    // value written.
    // Inline in a write, whose own kind of step it keeps alone; a read that is not quiet calls
    // ReadCycle.
    [[gnu::always_inline]] uint8_t Cycle(unsigned decoding, uint64_t address, BusAccess::Kind kind, bool write,
                                         uint8_t value, uint64_t port)
    {
        // Nobody to tell and nothing to keep: each board's step and its quiet reads alone.
        // Whoever makes the machine watched holds every board's lock as it does.
        const auto step = [&](unsigned number, uint8_t &onBus) {
            DioBoard &board = *slots[number].board;
            const auto offset = static_cast<unsigned>(port - slots[number].base);
            if (write)
                board.Write(offset, value);
            else
                onBus &= board.Read(offset);
            PublishQuiet(number, board);
        };
        if (!watched.load(std::memory_order_acquire)) {
            uint8_t onBus = value;
            if (decoding != 0 && (decoding & (decoding - 1)) == 0) {
                // One board, as it mostly is.
                const auto number = static_cast<unsigned>(std::countr_zero(decoding));
                std::lock_guard held(boardLocks[number].lock);
                if (!watched.load(std::memory_order_relaxed)) {
                    step(number, onBus);
                    return onBus;
                }
            } else {
                BoardsHeld held(*this, decoding);
                if (!watched.load(std::memory_order_relaxed)) {
                    for (unsigned each = decoding; each; each &= each - 1)
                        step(static_cast<unsigned>(std::countr_zero(each)), onBus);
                    return onBus;
                }
            }
        }
        return WatchedCycle(decoding, address, kind, write, value, port);
    }

    [[gnu::noinline]] uint8_t ReadCycle(unsigned decoding, uint64_t address, BusAccess::Kind kind, uint64_t port)
    {
        return Cycle(decoding, address, kind, false, kNothingDecodes, port);
    }

    // Cycle while the record or an observer wants it. Out of line, so that the cycles of a
    // program at speed save and restore only the few registers that they use.
    [[gnu::noinline]] uint8_t WatchedCycle(unsigned decoding, uint64_t address, BusAccess::Kind kind, bool write,
                                           uint8_t value, uint64_t port)
    {
        std::lock_guard lock(mutex);
        BoardsHeld held(*this, decoding);
        uint8_t onBus = value;
        const uint64_t now = StepTime();
        for (; decoding; decoding &= decoding - 1) {
            const auto number = static_cast<unsigned>(std::countr_zero(decoding));
            Slot &slot = slots[number];
            const auto offset = static_cast<unsigned>(port - slot.base);
            const Snapshot before = Take(slot);
            uint8_t answer = value;
            if (write)
                slot.board->Write(offset, value);
            else
                onBus &= answer = slot.board->Read(offset);
            Notify(number, before, BoardCycle{number, offset, answer, write}, now);
            Publish(number);
        }
        Record(kind, address, onBus);
        return onBus;
    }

    // Called with the board's lock held, after every change of the board in `number`, or with the
    // whole machine's after a change of who watches.
    void Publish(unsigned number)
    {
        if (!recording && observers.empty())
            PublishQuiet(number, *slots[number].board);
        else
            PublishWord(number, 0);
    }

    // Publish for a machine that nobody records or watches.
    void PublishQuiet(unsigned number, const DioBoard &board)
    {
        const std::optional<uint32_t> reads = board.QuietReads();
        PublishWord(number, reads ? kQuiet | *reads : 0);
    }

    void PublishWord(unsigned number, uint64_t word)
    {
        // Only a change is written: a read under the lock mostly leaves the line shared.
        if (published[number].word.load(std::memory_order_relaxed) != word)
            published[number].word.store(word, std::memory_order_release);
    }

    void PublishAll()
    {
        watched.store(recording || !observers.empty(), std::memory_order_release);
        for (unsigned number = 0; number < kSlotCount; ++number)
            if (slots[number].board)
                Publish(number);
    }

    std::optional<std::array<LineState, kLineCount>> StatesLocked(unsigned number)
    {
        const DioBoard *board = BoardIn(number);
        if (!board)
            return std::nullopt;
        std::array<LineState, kLineCount> states;
        for (unsigned line = 0; line < kLineCount; ++line)
            states[line] = board->State(line / Ppi8255::kBitsPerPort, line % Ppi8255::kBitsPerPort);
        return states;
    }

    static bool InWindow(const Slot &slot, uint64_t port)
    {
        return port >= slot.base && port - slot.base < DioBoard::kWindowLength;
    }

    // The lines of a board before a change, kept only when someone watches.
    struct Snapshot {
        PortLevels levels{};
    };

    Snapshot Take(const Slot &slot) const
    {
        Snapshot snapshot;
        if (!observers.empty())
            for (unsigned port = 0; port < kPortCount; ++port)
                snapshot.levels[port] = slot.board->Lines(port);
        return snapshot;
    }

    // Tells the observers of one board's part of a step that happened at `now`: the cycle, then
    // the lines that the outside or the pull-ups changed, then those of the board's reactions
    // (its chip's drive, and the cable carrying it to the other port).
    void Notify(unsigned number, const Snapshot &before, const std::optional<BoardCycle> &cycle, uint64_t now)
    {
        if (observers.empty())
            return;
        if (cycle)
            for (MachineObserver *observer : observers)
                observer->OnBoardCycle(*cycle, now);
        const DioBoard &board = *slots[number].board;
        for (const bool reactions : {false, true}) {
            for (unsigned port = 0; port < kPortCount; ++port) {
                const uint8_t changed = before.levels[port] ^ board.Lines(port);
                for (unsigned bit = 0; changed && bit < Ppi8255::kBitsPerPort; ++bit) {
                    if (!(changed & (1u << bit)))
                        continue;
                    const LineSource source = board.Source(port, bit);
                    if ((source == LineSource::Board || source == LineSource::Loopback) != reactions)
                        continue;
                    const LineChange change{number, port, bit,
                                            static_cast<uint8_t>((before.levels[port] >> bit) & 1),
                                            static_cast<uint8_t>((board.Lines(port) >> bit) & 1), source,
                                            board.Contended(port, bit)};
                    for (MachineObserver *observer : observers)
                        observer->OnLineChange(change, now);
                }
            }
        }
    }

    // The time of a step, asked once for all of it, and only when someone hears of it.
    uint64_t StepTime() const { return observers.empty() ? 0 : clock->Now(); }

    void Record(BusAccess::Kind kind, uint64_t address, uint8_t value)
    {
        if (recording)
            record.push_back(BusAccess{kind, address, value});
    }

    // Only the I/O window is decoded in memory: behind it lie the same ports as in I/O space,
    // and nothing else in physical memory belongs to a board.
    static uint64_t PortBehind(uint64_t physical)
    {
        const bool inWindow =
            physical >= kIoSpaceMemoryWindow && physical - kIoSpaceMemoryWindow < kIoSpaceSize;
        return inWindow ? physical - kIoSpaceMemoryWindow : kIoSpaceSize;
    }

    const MachineConfig config;
    std::array<Slot, kSlotCount> slots;
    std::array<uint8_t, kPageCount> slotsInPage{}; // the enabled boards whose window meets each page
    ShortLock mutex;
    std::array<BoardLock, kSlotCount> boardLocks;
    unsigned boardSlots = 0; // the slots that hold a board, a bit each
    // Whether the record or an observer wants every cycle: then even a cycle that no board
    // answers takes the lock.
    std::atomic<bool> watched{false};
    std::array<PublishedReads, kSlotCount> published;
    bool recording = false;
    std::vector<BusAccess> record;
    std::vector<MachineObserver *> observers;
    MachineClock *clock = &TheMachineClock();
};

Machine::Machine(const MachineConfig &config) : impl_(std::make_unique<Impl>(config)) {}

Machine::~Machine() = default;

void Machine::LockForFork() const
{
    impl_->mutex.lock();
    for (unsigned each = impl_->boardSlots; each; each &= each - 1)
        impl_->boardLocks[std::countr_zero(each)].lock.lock();
}

void Machine::UnlockAfterFork() const
{
    for (unsigned each = impl_->boardSlots; each; each &= each - 1)
        impl_->boardLocks[std::countr_zero(each)].lock.unlock();
    impl_->mutex.unlock();
}

const MachineConfig &Machine::Config() const
{
    return impl_->config;
}

std::vector<unsigned> Machine::BoardSlots() const
{
    std::vector<unsigned> slots;
    for (unsigned number = 0; number < kSlotCount; ++number)
        if (impl_->slots[number].board)
            slots.push_back(number);
    return slots;
}

std::optional<std::array<uint8_t, 6>> Machine::PosData(unsigned slot) const
{
    if (slot >= kSlotCount || !impl_->slots[slot].config)
        return std::nullopt;
    const SlotConfig &config = *impl_->slots[slot].config;
    return std::array<uint8_t, 6>{static_cast<uint8_t>(config.adapter & 0xFF),
                                  static_cast<uint8_t>(config.adapter >> 8),
                                  config.pos[0], config.pos[1], config.pos[2], config.pos[3]};
}

bool Machine::TranslateIo(uint64_t busAddress, uint32_t &addressSpace, uint64_t &translated) const
{
    if (busAddress >= kIoSpaceSize)
        return false;
    if (impl_->config.translation == Translation::Memory) {
        addressSpace = 0;
        translated = kIoSpaceMemoryWindow + busAddress;
    } else {
        addressSpace = 1;
        translated = busAddress;
    }
    return true;
}

uint8_t Machine::IoRead(uint64_t port)
{
    return impl_->Read(port, port, BusAccess::Kind::IoRead);
}

void Machine::IoWrite(uint64_t port, uint8_t value)
{
    impl_->Write(port, port, value, BusAccess::Kind::IoWrite);
}

uint8_t Machine::MemoryRead(uint64_t physical)
{
    return impl_->Read(Impl::PortBehind(physical), physical, BusAccess::Kind::MemoryRead);
}

void Machine::MemoryWrite(uint64_t physical, uint8_t value)
{
    impl_->Write(Impl::PortBehind(physical), physical, value, BusAccess::Kind::MemoryWrite);
}

std::vector<ClaimRange> MachineClaims(const MachineConfig &config)
{
    std::vector<ClaimRange> claims(std::begin(kSystemBoardRanges), std::end(kSystemBoardRanges));
    claims.insert(claims.end(), config.claims.begin(), config.claims.end());
    return claims;
}

std::vector<ClaimRange> Machine::Claims() const
{
    return MachineClaims(impl_->config);
}

void Machine::SetLines(unsigned slot, unsigned port, uint8_t level)
{
    const OutsideDrive drive{slot, port, 0xFF, level, false};
    DriveOutside({&drive, 1});
}

bool Machine::DriveOutside(std::span<const OutsideDrive> drives)
{
    Impl::WholeMachine whole(*impl_);
    const bool valid = std::all_of(drives.begin(), drives.end(), [this](const OutsideDrive &drive) {
        return impl_->BoardIn(drive.slot) && drive.port < kPortCount;
    });
    if (!valid)
        return false;
    // Every line takes its new outside level before anyone hears of a change: the changes are
    // one step of the machine.
    std::array<Impl::Snapshot, kSlotCount> before;
    for (unsigned number = 0; number < kSlotCount; ++number)
        if (impl_->BoardIn(number))
            before[number] = impl_->Take(impl_->slots[number]);
    for (const OutsideDrive &drive : drives)
        impl_->BoardIn(drive.slot)->DriveOutside(drive.port, drive.mask, drive.levels, drive.release);
    const uint64_t now = impl_->StepTime();
    for (unsigned number = 0; number < kSlotCount; ++number) {
        if (impl_->BoardIn(number)) {
            impl_->Notify(number, before[number], std::nullopt, now);
            impl_->Publish(number);
        }
    }
    return true;
}

std::optional<Machine::OutsideEnds> Machine::OutsideEndsOf(unsigned slot) const
{
    Impl::WholeMachine whole(*impl_);
    const DioBoard *board = impl_->BoardIn(slot);
    if (!board)
        return std::nullopt;
    return OutsideEnds{board->OutsideDriven(), board->OutsideLevels()};
}

uint8_t Machine::Lines(unsigned slot, unsigned port) const
{
    Impl::WholeMachine whole(*impl_);
    const DioBoard *board = impl_->BoardIn(slot);
    return board && port < kPortCount ? board->Lines(port) : kNothingDecodes;
}

std::optional<std::array<LineState, kLineCount>> Machine::LineStates(unsigned slot) const
{
    Impl::WholeMachine whole(*impl_);
    return impl_->StatesLocked(slot);
}

void Machine::AddObserver(MachineObserver *observer, SlotLines *linesNow)
{
    Impl::WholeMachine whole(*impl_);
    if (linesNow)
        for (unsigned number = 0; number < kSlotCount; ++number)
            (*linesNow)[number] = impl_->StatesLocked(number);
    impl_->observers.push_back(observer);
    impl_->PublishAll();
}

void Machine::RemoveObserver(MachineObserver *observer)
{
    Impl::WholeMachine whole(*impl_);
    std::erase(impl_->observers, observer);
    impl_->PublishAll();
}

void Machine::StartRecording()
{
    Impl::WholeMachine whole(*impl_);
    impl_->recording = true;
    impl_->PublishAll();
}

void Machine::StopRecording()
{
    Impl::WholeMachine whole(*impl_);
    impl_->recording = false;
    impl_->PublishAll();
}

std::vector<BusAccess> Machine::TakeRecord()
{
    Impl::WholeMachine whole(*impl_);
    return std::exchange(impl_->record, {});
}

std::ostream &operator<<(std::ostream &out, Translation translation)
{
    return out << (translation == Translation::Io ? "io" : "memory");
}

std::ostream &operator<<(std::ostream &out, const BusAccess &access)
{
    static const char *const kKinds[] = {"IoRead", "IoWrite", "MemoryRead", "MemoryWrite"};
    return out << kKinds[static_cast<int>(access.kind)] << " 0x" << std::hex << access.address << " = 0x"
               << int(access.value) << std::dec;
}

} // namespace ntsim

#include "ntsim/machine.h"

#include "dio_board.h"

#include <mutex>
#include <ostream>

namespace ntsim {
namespace {

constexpr unsigned kSlotCount = 8;
constexpr uint8_t kNothingDecodes = 0xFF;

} // namespace

MachineConfig MachineConfig::Default()
{
    MachineConfig config;
    SlotConfig slot;
    slot.number = 0;
    slot.pos = {0x51, 0x03, 0x00, 0x00};
    config.slots.push_back(slot);
    return config;
}

// One lock for every board and the record: each bus cycle is atomic, and the record keeps the
// cycles in the order in which they happened.
struct Machine::Impl {
    struct Slot {
        const SlotConfig *config = nullptr;
        std::optional<DioBoard> board; // only adapters this machine models decode anything
        uint64_t base = 0;
    };

    explicit Impl(const MachineConfig &c) : config(c)
    {
        for (const SlotConfig &slotConfig : config.slots) {
            if (slotConfig.number >= kSlotCount)
                continue;
            Slot &slot = slots[slotConfig.number];
            slot.config = &slotConfig;
            // The card-enable bit of POS register 2 is reported, not obeyed: a board decodes
            // its window either way, so that a driver that sets up a disabled card still
            // reaches it.
            if (slotConfig.adapter == DioBoard::kAdapterId) {
                slot.board.emplace(slotConfig.lines, slotConfig.loopback);
                slot.base = uint64_t{slotConfig.pos[1]} * 256;
            }
        }
    }

    DioBoard *BoardIn(unsigned slotNumber)
    {
        return slotNumber < kSlotCount && slots[slotNumber].board ? &*slots[slotNumber].board : nullptr;
    }

    // `port` is the I/O port the cycle reaches (kIoSpaceSize or above: none); `address` is
    // what the bus carried, as the record keeps it. Boards whose windows overlap all answer a
    // read, and a low bit wins on the data bus.
    uint8_t Read(uint64_t port, uint64_t address, BusAccess::Kind kind)
    {
        std::lock_guard lock(mutex);
        uint8_t value = kNothingDecodes;
        for (Slot &slot : slots) {
            if (Decodes(slot, port))
                value &= slot.board->Read(static_cast<unsigned>(port - slot.base));
        }
        Record(kind, address, value);
        return value;
    }

    void Write(uint64_t port, uint64_t address, uint8_t value, BusAccess::Kind kind)
    {
        std::lock_guard lock(mutex);
        for (Slot &slot : slots) {
            if (Decodes(slot, port))
                slot.board->Write(static_cast<unsigned>(port - slot.base), value);
        }
        Record(kind, address, value);
    }

    static bool Decodes(const Slot &slot, uint64_t port)
    {
        return slot.board && port >= slot.base && port - slot.base < DioBoard::kWindowLength;
    }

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
    mutable std::mutex mutex;
    bool recording = false;
    std::vector<BusAccess> record;
};

Machine::Machine(const MachineConfig &config) : impl_(std::make_unique<Impl>(config)) {}

Machine::~Machine() = default;

const MachineConfig &Machine::Config() const
{
    return impl_->config;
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

void Machine::SetLines(unsigned slot, unsigned port, uint8_t level)
{
    std::lock_guard lock(impl_->mutex);
    if (DioBoard *board = impl_->BoardIn(slot); board && port < 3)
        board->SetExternal(port, level);
}

uint8_t Machine::Lines(unsigned slot, unsigned port) const
{
    std::lock_guard lock(impl_->mutex);
    const DioBoard *board = impl_->BoardIn(slot);
    return board && port < 3 ? board->Lines(port) : kNothingDecodes;
}

void Machine::StartRecording()
{
    std::lock_guard lock(impl_->mutex);
    impl_->recording = true;
}

void Machine::StopRecording()
{
    std::lock_guard lock(impl_->mutex);
    impl_->recording = false;
}

std::vector<BusAccess> Machine::TakeRecord()
{
    std::lock_guard lock(impl_->mutex);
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

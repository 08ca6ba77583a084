// Device control requests into the Zarn driver through the kernel's system calls, as any caller
// could send them: any code, any input and output length up to a few hundred bytes, null
// buffers, input and output in one buffer, any bytes, on handles with and without each right,
// closed and never opened.
//
// Each request is checked against what the control interface promises: a refused request
// returns 0 bytes, leaves the caller's output alone and touches no register; an accepted one
// makes exactly its one bus cycle and returns exactly its bytes, a read the value that the
// board's chip, fed every write the bus carried, gives. After each input the pool and the open
// files are what they were before it.
//
// ZARN_FUZZ_TRANSLATION=memory boots a machine that maps the I/O space into memory, so that the
// driver reaches its registers by memory cycles.
#include "byte_stream.h"

#include <zarnioctl.h>

#include <ntddk.h>

#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/ppi8255.h>
#include <ntsim/syscall.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ntsim::BusAccess;

constexpr uint32_t kMaxLength = 320;
constexpr size_t kMaxOpenPerInput = 16;
constexpr uint8_t kUntouched = 0xA5;

struct BoardUnderTest {
    unsigned slot;
    ntsim::BoardSettings settings;
};

// Boards 0 and 1; paths 2 and 3 name nothing.
// Board 1's card-enable bit is clear: it answers no cycle, and its chip never sees one.
constexpr BoardUnderTest kBoards[] = {{2, {.base = 0x300, .irq = 5}}, {5, {.base = 0x1200, .irq = 10, .enabled = false}}};
constexpr unsigned kBoardPaths = 4;

constexpr uint32_t kCodes[] = {IOCTL_ZARN_READ_DIGITAL_PORT, IOCTL_ZARN_WRITE_DIGITAL_PORT,
                               IOCTL_ZARN_SET_DIRECTION, IOCTL_ZARN_GET_DEVICE_INFO};

constexpr uint32_t kStandingAccess[] = {GENERIC_READ | GENERIC_WRITE, GENERIC_READ, GENERIC_WRITE, 0,
                                        FILE_READ_DATA, FILE_WRITE_DATA, GENERIC_ALL};

// Never handed out: the kernel's handles are 4, 8, 12, ...
constexpr uint64_t kNeverOpened[] = {0, 2, 0xFFFFFFFFFFFFFFFFull};

struct Handle {
    uint64_t value = 0;
    int board = -1; // index into kBoards while open
    bool mayRead = false;
    bool mayWrite = false;
    bool open = false;
};

bool Memory()
{
    const char *translation = getenv("ZARN_FUZZ_TRANSLATION");
    return translation && std::string(translation) == "memory";
}

std::string BoardPath(unsigned number)
{
    return "\\DosDevices\\Zarn" + std::to_string(number);
}

Handle OpenBoard(unsigned number, uint32_t access)
{
    Handle handle;
    NTSTATUS status = NtSimOpenFile(BoardPath(number).c_str(), access, &handle.value);
    FUZZ_CHECK(status == (number < std::size(kBoards) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND));
    if (!NT_SUCCESS(status))
        return handle;
    handle.board = static_cast<int>(number);
    handle.mayRead = access & (GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED | FILE_READ_DATA);
    handle.mayWrite = access & (GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED | FILE_WRITE_DATA);
    handle.open = true;
    return handle;
}

struct World {
    std::vector<Handle> standing;
    std::vector<ntsim::kernel::PoolBlockInfo> pool;
    bool memory = Memory();
    // What each board's chip holds: the driver's setup leaves it as after a reset. The lines
    // outside the boards stay pulled up.
    ntsim::Ppi8255 chips[std::size(kBoards)];
    static constexpr ntsim::PortLevels kPulledUp = ntsim::Ppi8255::kAllHigh;

    World()
    {
        ntsim::MachineConfig config;
        config.translation = memory ? ntsim::Translation::Memory : ntsim::Translation::Io;
        for (const BoardUnderTest &board : kBoards) {
            config.slots.push_back(ntsim::DioBoardSlot(board.slot, board.settings));
        }
        ntsim::kernel::BootResult booted = ntsim::kernel::Boot(config);
        FUZZ_CHECK(booted.status == STATUS_SUCCESS);
        for (unsigned board = 0; board < std::size(kBoards); ++board)
            for (uint32_t access : kStandingAccess)
                standing.push_back(OpenBoard(board, access));
        pool = ntsim::kernel::PoolBlocks();
        ntsim::CurrentMachine()->StartRecording();
        ntsim::kernel::TakeDebugOutput();
    }

    // The one bus cycle that reaching register `offset` of `board` makes.
    BusAccess Cycle(int board, unsigned offset, bool write, uint8_t value) const
    {
        uint64_t address = kBoards[board].settings.base + offset;
        if (memory)
            return {write ? BusAccess::Kind::MemoryWrite : BusAccess::Kind::MemoryRead,
                    ntsim::kIoSpaceMemoryWindow + address, value};
        return {write ? BusAccess::Kind::IoWrite : BusAccess::Kind::IoRead, address, value};
    }
};

World &TheWorld()
{
    static World *world = new World;
    return *world;
}

// What the driver is to answer, worked out from the control interface alone.
struct Expected {
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    bool reachesDriver = false;
    std::vector<uint8_t> output;   // the bytes returned
    std::vector<BusAccess> cycles; // at most one
    unsigned reg = 0;              // the register that the cycle reaches
};

Expected Expect(World &world, const Handle *handle, uint32_t code, const uint8_t *input,
                uint32_t inputLength, bool inputNull, uint32_t outputLength, bool outputNull)
{
    Expected expected;
    uint32_t access = (code >> 14) & 3;
    if (handle == nullptr || !handle->open) {
        expected.status = STATUS_INVALID_HANDLE;
        return expected;
    }
    if (((access & FILE_READ_ACCESS) && !handle->mayRead) || ((access & FILE_WRITE_ACCESS) && !handle->mayWrite)) {
        expected.status = STATUS_ACCESS_DENIED;
        return expected;
    }
    // Only METHOD_NEITHER leaves the checking of its buffers to the driver.
    if ((code & 3) != METHOD_NEITHER && ((inputLength > 0 && inputNull) || (outputLength > 0 && outputNull))) {
        expected.status = STATUS_INVALID_USER_BUFFER;
        return expected;
    }
    expected.reachesDriver = true;
    // The driver's codes are all buffered: any other method is a code it refuses.
    if ((code & 3) != METHOD_BUFFERED)
        return expected;

    // The one system buffer: the input, then zeros up to the larger length.
    std::vector<uint8_t> system(std::max(inputLength, outputLength), 0);
    std::copy(input, input + inputLength, system.begin());
    switch (code) {
    case IOCTL_ZARN_READ_DIGITAL_PORT:
        if (outputLength < 2 || system[0] >= ZARN_PORT_COUNT)
            return expected;
        {
            expected.reg = system[0];
            const bool answers = kBoards[handle->board].settings.enabled;
            uint8_t value = answers ? world.chips[handle->board].Read(system[0], World::kPulledUp)
                                    : ntsim::Ppi8255::kFloatingBus;
            expected.cycles.push_back(world.Cycle(handle->board, system[0], false, value));
            expected.output = {system[0], value};
        }
        break;
    case IOCTL_ZARN_WRITE_DIGITAL_PORT:
        if (inputLength < 2 || system[0] >= ZARN_PORT_COUNT)
            return expected;
        expected.reg = system[0];
        expected.cycles.push_back(world.Cycle(handle->board, system[0], true, system[1]));
        break;
    case IOCTL_ZARN_SET_DIRECTION:
        if (inputLength < 1)
            return expected;
        expected.reg = ZARN_CONTROL_REGISTER;
        expected.cycles.push_back(world.Cycle(handle->board, ZARN_CONTROL_REGISTER, true, system[0]));
        break;
    case IOCTL_ZARN_GET_DEVICE_INFO: {
        if (outputLength < sizeof(Zarn_BOARD_INFO))
            return expected;
        const BoardUnderTest &board = kBoards[handle->board];
        Zarn_BOARD_INFO info{};
        info.AdapterID = ntsim::kDioBoardAdapterId;
        info.IRQ = board.settings.irq;
        info.Enabled = board.settings.enabled;
        info.Direction = ZARN_ALL_INPUTS;
        info.Base = board.settings.base;
        info.Slot = board.slot + 1;
        const auto *bytes = reinterpret_cast<const uint8_t *>(&info);
        expected.output.assign(bytes, bytes + sizeof info);
        break;
    }
    default:
        return expected;
    }
    expected.status = STATUS_SUCCESS;
    return expected;
}

// Any of the four codes, one of them with other access or method bits, another function of
// the device type, or any 32 bits at all.
uint32_t Code(ByteStream &in)
{
    uint8_t choice = in.Byte();
    uint32_t known = kCodes[choice & 3];
    switch (choice >> 2 & 7) {
    case 0:
    case 1:
    case 2:
        return known;
    case 3:
        return known ^ (uint32_t{in.Byte()} & 3) << 14;
    case 4:
        return (known & ~3u) | (in.Byte() & 3);
    case 5: {
        uint32_t function = 0x900 + in.Byte();
        uint32_t access = in.Byte() & 3;
        return CTL_CODE(FILE_DEVICE_ZARN, function, METHOD_BUFFERED, access);
    }
    default:
        return in.Dword();
    }
}

char Hex(unsigned digit)
{
    return "0123456789abcdef"[digit & 15];
}

// "%8x": the status in lower-case hexadecimal, padded with spaces to eight places.
std::string DispatchExitText(NTSTATUS status)
{
    std::string digits;
    uint32_t value = static_cast<uint32_t>(status);
    do {
        digits.insert(digits.begin(), Hex(value));
        value >>= 4;
    } while (value != 0);
    return "Exiting ZarnDispatch() with Status = " + std::string(8 - std::min<size_t>(8, digits.size()), ' ') +
           digits + "\n";
}

bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Request(World &world, std::vector<Handle> &opened, ByteStream &in)
{
    size_t choices = world.standing.size() + opened.size() + std::size(kNeverOpened);
    size_t choice = in.Byte() % choices;
    Handle neverOpened;
    const Handle *handle;
    if (choice < world.standing.size()) {
        handle = &world.standing[choice];
    } else if (choice - world.standing.size() < opened.size()) {
        handle = &opened[choice - world.standing.size()];
    } else {
        neverOpened.value = kNeverOpened[choice - world.standing.size() - opened.size()];
        handle = &neverOpened;
    }
    uint32_t code = Code(in);
    uint32_t inputLength = in.Word() % (kMaxLength + 1);
    uint32_t outputLength = in.Word() % (kMaxLength + 1);
    uint8_t flags = in.Byte();
    bool inputNull = flags & 1;
    bool outputNull = flags & 2;
    bool shared = flags & 4; // the output is the input's own buffer, as the library reads
    bool countNull = flags & 8;

    std::vector<uint8_t> input(inputLength);
    in.Bytes(input.data(), input.size());
    std::vector<uint8_t> buffer = input;
    buffer.resize(std::max(inputLength, outputLength), kUntouched);
    std::vector<uint8_t> separate(outputLength, kUntouched);
    uint8_t *output = shared ? buffer.data() : separate.data();
    const uint8_t *inputPointer = shared ? buffer.data() : input.data();

    Expected expected =
        Expect(world, handle, code, input.data(), inputLength, inputNull, outputLength, outputNull);
    uint32_t returned = 0xDEADBEEF;
    NTSTATUS status = NtSimDeviceIoControlFile(handle->value, code, inputNull ? nullptr : inputPointer,
                                               inputLength, outputNull ? nullptr : output, outputLength,
                                               countNull ? nullptr : &returned);
    std::vector<BusAccess> cycles = ntsim::CurrentMachine()->TakeRecord();
    std::string debug = ntsim::kernel::TakeDebugOutput();

    FUZZ_CHECK(status == expected.status);
    FUZZ_CHECK(countNull || returned == expected.output.size());
    FUZZ_CHECK(cycles.size() == expected.cycles.size());
    if (!cycles.empty()) {
        FUZZ_CHECK(cycles[0] == expected.cycles[0]);
        const BusAccess &cycle = cycles[0];
        bool write = cycle.kind == BusAccess::Kind::IoWrite || cycle.kind == BusAccess::Kind::MemoryWrite;
        if (write && expected.reg <= ZARN_CONTROL_REGISTER && kBoards[handle->board].settings.enabled)
            world.chips[handle->board].Write(expected.reg, cycle.value);
    }
    // The returned bytes, then whatever the caller's buffer held before.
    for (uint32_t i = 0; i < outputLength; ++i) {
        uint8_t untouched = shared && i < inputLength ? input[i] : kUntouched;
        FUZZ_CHECK(output[i] == (i < expected.output.size() ? expected.output[i] : untouched));
    }
    if (expected.reachesDriver) {
        FUZZ_CHECK(debug.rfind("Entering ZarnDispatch()\n", 0) == 0);
        FUZZ_CHECK(EndsWith(debug, DispatchExitText(status)));
    } else {
        FUZZ_CHECK(debug.empty());
    }
}

void Open(std::vector<Handle> &opened, ByteStream &in)
{
    unsigned number = in.Byte() % kBoardPaths;
    uint32_t access = in.Dword();
    if (opened.size() >= kMaxOpenPerInput)
        return;
    Handle handle = OpenBoard(number, access);
    ntsim::kernel::TakeDebugOutput();
    FUZZ_CHECK(ntsim::CurrentMachine()->TakeRecord().empty());
    if (handle.open)
        opened.push_back(handle);
}

void Close(std::vector<Handle> &opened, ByteStream &in)
{
    uint8_t choice = in.Byte();
    if (opened.empty())
        return;
    Handle &handle = opened[choice % opened.size()];
    NTSTATUS status = NtSimClose(handle.value);
    FUZZ_CHECK(status == (handle.open ? STATUS_SUCCESS : STATUS_INVALID_HANDLE));
    handle.open = false;
    ntsim::kernel::TakeDebugOutput();
    FUZZ_CHECK(ntsim::CurrentMachine()->TakeRecord().empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World &world = TheWorld();
    std::vector<Handle> opened;
    ByteStream in(data, size);
    while (!in.Empty()) {
        switch (in.Byte() & 7) {
        case 6:
            Open(opened, in);
            break;
        case 7:
            Close(opened, in);
            break;
        default:
            Request(world, opened, in);
            break;
        }
    }
    for (const Handle &handle : opened)
        if (handle.open)
            FUZZ_CHECK(NtSimClose(handle.value) == STATUS_SUCCESS);
    ntsim::kernel::TakeDebugOutput();
    FUZZ_CHECK(ntsim::kernel::OpenHandles() == world.standing.size());
    FUZZ_CHECK(ntsim::kernel::PoolBlocks() == world.pool);
    return 0;
}

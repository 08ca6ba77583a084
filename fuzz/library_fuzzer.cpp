// The library's six functions driven by a byte stream: board numbers of any value, handles that
// are open, closed, never opened, null or INVALID_HANDLE_VALUE, any port, value and control word.
// Message boxes are answered at once. Any call may find one of its platform calls (CreateFileA,
// DeviceIoControl, CloseHandle) failing, so that opens leave handles without a record.
//
// Each call is checked against a model of what the library promises: the record of an open
// handle is its board's with the control word last set; a write reaches the board exactly when
// the last successful direction of that board makes the port an output; every failure shows
// boxes titled by its function, success none; no call makes a bus cycle other than its own.
#include "byte_stream.h"

#include <Zarn.h>

#include <ntsim/faults.h>
#include <ntsim/kernel.h>
#include <ntsim/machine.h>
#include <ntsim/msgbox.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ntsim::BusAccess;

constexpr unsigned kBoards = 8; // the table holds six of them
constexpr unsigned kTableSize = 6;
constexpr size_t kMaxHandlesPerInput = 24;

// Each board its own interrupt level and base; every other one with its card-enable bit
// clear, which the library cannot tell from the records (a disabled card's reads float high).
ntsim::BoardSettings SettingsOf(unsigned board)
{
    return {.base = static_cast<uint16_t>((0x10 + board) * 0x100), .irq = static_cast<uint8_t>(board + 2),
            .enabled = board % 2 == 0};
}

uint32_t BaseOf(unsigned board)
{
    return SettingsOf(board).base;
}

struct Handle {
    HANDLE value;
    unsigned board;
    bool open;
    bool recorded; // false when the open's device-info request failed
};

constexpr ntsim::Failable kFailures[] = {ntsim::Failable::CreateFileA, ntsim::Failable::DeviceIoControl,
                                         ntsim::Failable::CloseHandle};

// Handle values that no open hands out: kernel32's are 4, 8, 12, ... and stay small here.
const HANDLE kNeverOpened[] = {INVALID_HANDLE_VALUE, nullptr, reinterpret_cast<HANDLE>(0x1003),
                               reinterpret_cast<HANDLE>(0x4000000)};

struct Box {
    std::string title;
    std::string text;
    bool operator==(const Box &) const = default;
};

struct World {
    std::vector<ntsim::kernel::PoolBlockInfo> pool;
    std::vector<Box> boxes;
    std::vector<Handle> handles; // of this input, open and closed
    uint8_t direction[kBoards] = {};
    HANDLE lastOpened[kBoards] = {}; // a board's record holds the handle of its latest open
    std::optional<ntsim::Failable> failing; // the platform call that fails in the next library call

    World()
    {
        ntsim::MachineConfig config;
        for (unsigned slot = 0; slot < kBoards; ++slot) {
            config.slots.push_back(ntsim::DioBoardSlot(slot, SettingsOf(slot)));
        }
        FUZZ_CHECK(ntsim::kernel::Boot(config).status == STATUS_SUCCESS);
        ntsim::SetMessageBoxHandler([this](const ntsim::MessageBoxCall &call) {
            FUZZ_CHECK(call.owner == nullptr && call.type == MB_OK);
            boxes.push_back({call.title, call.text});
            return IDOK;
        });
        pool = ntsim::kernel::PoolBlocks();
        ntsim::CurrentMachine()->StartRecording();
    }

    std::vector<Box> TakeBoxes() { return std::exchange(boxes, {}); }

    std::vector<BusAccess> TakeCycles() { return ntsim::CurrentMachine()->TakeRecord(); }

    // Arms the failure, if any, for the library call about to be made; Disarm after it.
    bool Arm()
    {
        ntsim::FaultPlan &plan = ntsim::FaultPlan::Instance();
        if (failing)
            plan.Arm(*failing, plan.Calls(*failing) + 1);
        return failing.has_value();
    }
    bool Fails(ntsim::Failable operation) const { return failing == operation; }
    void Disarm()
    {
        ntsim::FaultPlan::Instance().Reset();
        failing.reset();
    }

    Handle *Live(HANDLE value)
    {
        for (Handle &handle : handles)
            if (handle.open && handle.value == value)
                return &handle;
        return nullptr;
    }

    // Any handle of this input, open or closed, or one that was never opened.
    HANDLE Choose(ByteStream &in)
    {
        size_t choice = in.Byte() % (handles.size() + std::size(kNeverOpened));
        return choice < handles.size() ? handles[choice].value : kNeverOpened[choice - handles.size()];
    }
};

World &TheWorld()
{
    static World *world = new World;
    return *world;
}

const Zarn_BOARD_INFO kNoRecord{};

bool NeverOpened(HANDLE value)
{
    return std::find(std::begin(kNeverOpened), std::end(kNeverOpened), value) != std::end(kNeverOpened);
}

// The direction table: the eight mode-0 words, and which ports each makes outputs.
bool IsOutput(uint8_t direction, uint8_t port)
{
    static constexpr uint8_t kOutputs[3][4] = {
        {0x80, 0x82, 0x89, 0x8B}, {0x80, 0x89, 0x90, 0x99}, {0x80, 0x82, 0x90, 0x92}};
    return port < 3 && std::find(std::begin(kOutputs[port]), std::end(kOutputs[port]), direction) !=
                           std::end(kOutputs[port]);
}

std::vector<Box> Boxes(const char *title, std::initializer_list<const char *> texts)
{
    std::vector<Box> boxes;
    for (const char *text : texts)
        boxes.push_back({title, text});
    return boxes;
}

int BoardNumber(ByteStream &in)
{
    uint8_t choice = in.Byte();
    if (choice % 4 == 0)
        return static_cast<int>(in.Dword());
    return static_cast<int>(choice / 4 % 11) - 1; // -1 to 9
}

void Open(World &world, ByteStream &in)
{
    int number = BoardNumber(in);
    size_t live = std::count_if(world.handles.begin(), world.handles.end(), [](const Handle &h) { return h.open; });
    if (live >= kMaxHandlesPerInput)
        return;
    // A board beyond the table is refused by closing its handle: a close that failed there
    // would leave a handle that nobody holds.
    if (world.Fails(ntsim::Failable::CloseHandle))
        world.failing.reset();
    bool openFails = world.Arm() && world.Fails(ntsim::Failable::CreateFileA);
    bool infoFails = world.Fails(ntsim::Failable::DeviceIoControl);
    HANDLE handle = Zarn_OpenBoard(number);
    world.Disarm();
    std::vector<Box> boxes = world.TakeBoxes();
    FUZZ_CHECK(world.TakeCycles().empty());
    if (openFails || number < 0 || number >= static_cast<int>(kBoards)) {
        FUZZ_CHECK(handle == INVALID_HANDLE_VALUE);
        FUZZ_CHECK(boxes == Boxes("Zarn_OpenBoard()", {"Error opening device."}));
        return;
    }
    if (number < static_cast<int>(kTableSize)) {
        FUZZ_CHECK(handle != INVALID_HANDLE_VALUE);
        FUZZ_CHECK(world.Live(handle) == nullptr);
        bool recorded = !infoFails;
        world.handles.push_back({handle, static_cast<unsigned>(number), true, recorded});
        if (!recorded) {
            FUZZ_CHECK(boxes == Boxes("Zarn_OpenBoard()", {"Error getting device info.",
                                                           "Error, returned size is incorrect."}));
            return;
        }
        FUZZ_CHECK(boxes.empty());
        world.direction[number] = 0x9B;
        world.lastOpened[number] = handle;
        return;
    }
    FUZZ_CHECK(handle == INVALID_HANDLE_VALUE);
    FUZZ_CHECK(boxes == Boxes("Zarn_OpenBoard()", {"Error, board number is out of range."}));
}

void Close(World &world, ByteStream &in)
{
    HANDLE value = world.Choose(in);
    Handle *handle = world.Live(value);
    bool fails = world.Arm() && world.Fails(ntsim::Failable::CloseHandle);
    int result = Zarn_CloseBoard(value);
    world.Disarm();
    FUZZ_CHECK(world.TakeBoxes().empty());
    FUZZ_CHECK(world.TakeCycles().empty());
    FUZZ_CHECK((result != 0) == (handle != nullptr && !fails));
    if (handle && !fails)
        handle->open = false;
}

void GetBoardInfo(World &world, ByteStream &in)
{
    HANDLE value = world.Choose(in);
    Handle *handle = world.Live(value);
    world.Arm(); // the record is the library's own: nothing of the platform's is called
    Zarn_BOARD_INFO info = Zarn_GetBoardInfo(value);
    world.Disarm();
    std::vector<Box> boxes = world.TakeBoxes();
    FUZZ_CHECK(world.TakeCycles().empty());
    if (handle && !handle->recorded) {
        FUZZ_CHECK(std::memcmp(&info, &kNoRecord, sizeof info) == 0);
        FUZZ_CHECK(boxes == Boxes("Zarn_GetBoardInfo()", {"Error finding board."}));
        return;
    }
    if (handle) {
        FUZZ_CHECK(boxes.empty());
        FUZZ_CHECK(info.AdapterID == ntsim::kDioBoardAdapterId && info.IRQ == SettingsOf(handle->board).irq &&
                   info.Enabled == SettingsOf(handle->board).enabled && info.Direction == world.direction[handle->board] &&
                   info.Base == BaseOf(handle->board) && info.Slot == handle->board + 1 && info.Handle == world.lastOpened[handle->board]);
        return;
    }
    // A closed handle may still find the record it had; anything else finds nothing.
    bool found = std::memcmp(&info, &kNoRecord, sizeof info) != 0;
    FUZZ_CHECK(!(found && NeverOpened(value)));
    if (found)
        FUZZ_CHECK(boxes.empty() && info.Handle != nullptr);
    else
        FUZZ_CHECK(boxes == Boxes("Zarn_GetBoardInfo()", {"Error finding board."}));
}

void SetDirection(World &world, ByteStream &in)
{
    HANDLE value = world.Choose(in);
    uint8_t word = in.Byte();
    Handle *handle = world.Live(value);
    bool fails = world.Arm() && world.Fails(ntsim::Failable::DeviceIoControl);
    int result = Zarn_SetDirection(value, word);
    world.Disarm();
    std::vector<Box> boxes = world.TakeBoxes();
    std::vector<BusAccess> cycles = world.TakeCycles();
    if (handle && !fails) {
        // The register is written whether or not the library has a record to update.
        FUZZ_CHECK(result != 0);
        FUZZ_CHECK(cycles == std::vector<BusAccess>{{BusAccess::Kind::IoWrite, BaseOf(handle->board) + 3, word}});
        if (!handle->recorded) {
            FUZZ_CHECK(boxes == Boxes("Zarn_SetDirection()", {"Error finding device for update."}));
            return;
        }
        FUZZ_CHECK(boxes.empty());
        world.direction[handle->board] = word;
        return;
    }
    FUZZ_CHECK(result == 0 && cycles.empty());
    FUZZ_CHECK(boxes == Boxes("Zarn_SetDirection()", {"Error changing port direction."}));
}

void ReadDigitalPort(World &world, ByteStream &in)
{
    HANDLE value = world.Choose(in);
    uint8_t port = in.Byte();
    Handle *handle = world.Live(value);
    bool fails = world.Arm() && world.Fails(ntsim::Failable::DeviceIoControl);
    uint8_t result = Zarn_ReadDigitalPort(value, port);
    world.Disarm();
    std::vector<Box> boxes = world.TakeBoxes();
    std::vector<BusAccess> cycles = world.TakeCycles();
    // Reading uses no record: a handle without one reads as well.
    if (handle && port < 16 && !fails) {
        FUZZ_CHECK(boxes.empty() && cycles.size() == 1);
        FUZZ_CHECK(cycles[0] == (BusAccess{BusAccess::Kind::IoRead, BaseOf(handle->board) + port, result}));
        return;
    }
    FUZZ_CHECK(result == 0 && cycles.empty());
    FUZZ_CHECK(boxes == Boxes("Zarn_ReadDigitalPort()", {"Error reading port.", "Error - Wrong size of return."}));
}

void WriteDigitalPort(World &world, ByteStream &in)
{
    HANDLE value = world.Choose(in);
    uint8_t port = in.Byte();
    uint8_t byte = in.Byte();
    Handle *handle = world.Live(value);
    bool fails = world.Arm() && world.Fails(ntsim::Failable::DeviceIoControl);
    int result = Zarn_WriteDigitalPort(value, port, byte);
    world.Disarm();
    std::vector<Box> boxes = world.TakeBoxes();
    std::vector<BusAccess> cycles = world.TakeCycles();
    bool permitted = handle && handle->recorded && IsOutput(world.direction[handle->board], port);
    if (permitted && fails) {
        FUZZ_CHECK(result == 0 && cycles.empty());
        FUZZ_CHECK(boxes == Boxes("Zarn_WriteDigitalPort()", {"Error writing to port."}));
        return;
    }
    if (permitted) {
        FUZZ_CHECK(result != 0 && boxes.empty());
        FUZZ_CHECK(cycles == std::vector<BusAccess>{{BusAccess::Kind::IoWrite, BaseOf(handle->board) + port, byte}});
        return;
    }
    FUZZ_CHECK(result == 0 && cycles.empty() && boxes.size() == 1);
    if (handle && handle->recorded)
        FUZZ_CHECK(boxes == Boxes("Zarn_WriteDigitalPort()", {"Error, port is an input."}));
    else if (handle || NeverOpened(value))
        FUZZ_CHECK(boxes == Boxes("Zarn_WriteDigitalPort()", {"Error finding board."}));
    else
        FUZZ_CHECK(boxes[0].title == "Zarn_WriteDigitalPort()");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World &world = TheWorld();
    world.handles.clear();
    ByteStream in(data, size);
    while (!in.Empty()) {
        uint8_t call = in.Byte();
        if (call % 7 == 6) {
            world.failing = kFailures[in.Byte() % std::size(kFailures)];
            call = in.Byte();
        }
        switch (call % 7) {
        case 0:
            Open(world, in);
            break;
        case 1:
            Close(world, in);
            break;
        case 2:
            GetBoardInfo(world, in);
            break;
        case 3:
            SetDirection(world, in);
            break;
        case 4:
            ReadDigitalPort(world, in);
            break;
        case 5:
            WriteDigitalPort(world, in);
            break;
        default:
            break;
        }
        world.failing.reset();
    }
    for (Handle &handle : world.handles)
        if (handle.open)
            FUZZ_CHECK(Zarn_CloseBoard(handle.value) != 0);
    world.handles.clear();
    ntsim::kernel::TakeDebugOutput();
    FUZZ_CHECK(ntsim::kernel::OpenHandles() == 0);
    FUZZ_CHECK(ntsim::kernel::PoolBlocks() == world.pool);
    return 0;
}

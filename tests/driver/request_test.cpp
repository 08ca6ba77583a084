// Requests to a board: the four handlers, every refusal, the register rule in both address
// spaces, and the debug texts of each path.
#include "zarn_fixture.h"

using ntsim::BusAccess;
using ntsim::Translation;
using ntsim::kernel::TakeDebugOutput;

namespace {

constexpr uint32_t kUnknownCode = 0xACD42410; // device type 0xACD4, function 0x904, buffered

const char kOk[] = "Exiting ZarnDispatch() with Status =        0\n";
const char kRefused[] = "Exiting ZarnDispatch() with Status = c000000d\n";

// One register access as an offset from the board's translated base.
struct Access {
    bool write;
    uint8_t offset;
    uint8_t value; // compared for writes only
};

struct RequestCase {
    const char *name;
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t outputLength;
    NTSTATUS status;
    std::vector<uint8_t> output; // the bytes returned
    std::vector<Access> accesses;
    std::string text; // with the board at I/O port 0x300
};

const std::vector<RequestCase> &Requests()
{
    static const std::vector<RequestCase> cases = {
        {"read port C", IOCTL_ZARN_READ_DIGITAL_PORT, {2, 0xFF}, 2, STATUS_SUCCESS, {2, 0x5A},
         {{false, 2, 0}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnReadDigitalPort()...\n"
                     "\t\tAddress = 0x302\tRead digital port value: 5a or 90\n"
                     "\tExiting ZarnReadDigitalPort()...\n") + kOk},
        {"read port A, byte 1 not read", IOCTL_ZARN_READ_DIGITAL_PORT, {0, 0x33}, 2, STATUS_SUCCESS,
         {0, 0xFF}, {{false, 0, 0}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnReadDigitalPort()...\n"
                     "\t\tAddress = 0x300\tRead digital port value: ff or 255\n"
                     "\tExiting ZarnReadDigitalPort()...\n") + kOk},
        {"read unpopulated port 15", IOCTL_ZARN_READ_DIGITAL_PORT, {15, 0xFF}, 4, STATUS_SUCCESS,
         {15, 0xFF}, {{false, 15, 0}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnReadDigitalPort()...\n"
                     "\t\tAddress = 0x30f\tRead digital port value: ff or 255\n"
                     "\tExiting ZarnReadDigitalPort()...\n") + kOk},
        {"write port B", IOCTL_ZARN_WRITE_DIGITAL_PORT, {1, 0x55}, 0, STATUS_SUCCESS, {},
         {{true, 1, 0x55}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnWriteDigitalPort()...\n"
                     "\t\tAddress = 0x301, value = 0x55 \n\tExiting ZarnWriteDigitalPort()...\n") + kOk},
        {"write uses bytes 0 and 1 alone", IOCTL_ZARN_WRITE_DIGITAL_PORT, {0, 0x05, 0x99}, 0,
         STATUS_SUCCESS, {}, {{true, 0, 0x05}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnWriteDigitalPort()...\n"
                     "\t\tAddress = 0x300, value = 0x 5 \n\tExiting ZarnWriteDigitalPort()...\n") + kOk},
        {"write port 3 reaches the control register", IOCTL_ZARN_WRITE_DIGITAL_PORT, {3, 0x80}, 0,
         STATUS_SUCCESS, {}, {{true, 3, 0x80}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnWriteDigitalPort()...\n"
                     "\t\tAddress = 0x303, value = 0x80 \n\tExiting ZarnWriteDigitalPort()...\n") + kOk},
        {"set direction", IOCTL_ZARN_SET_DIRECTION, {0x92}, 0, STATUS_SUCCESS, {}, {{true, 3, 0x92}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnSetDirection()...\n"
                     "\t\tAddress = 0x303, value = 0x92\n\tExiting ZarnSetDirection()...\n") + kOk},
        {"set direction writes byte 0 alone", IOCTL_ZARN_SET_DIRECTION, {0x80, 1, 2, 3}, 0,
         STATUS_SUCCESS, {}, {{true, 3, 0x80}},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnSetDirection()...\n"
                     "\t\tAddress = 0x303, value = 0x80\n\tExiting ZarnSetDirection()...\n") + kOk},
        {"read with a 1-byte output", IOCTL_ZARN_READ_DIGITAL_PORT, {2, 0xFF}, 1, STATUS_INVALID_PARAMETER,
         {}, {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnReadDigitalPort()...\n"
                     "\tError, exiting ZarnReadDigitalPort() do to bad struct size\n") + kRefused},
        {"read with no buffer at all", IOCTL_ZARN_READ_DIGITAL_PORT, {}, 0, STATUS_INVALID_PARAMETER, {},
         {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnReadDigitalPort()...\n"
                     "\tError, exiting ZarnReadDigitalPort() do to bad struct size\n") + kRefused},
        {"read port 16", IOCTL_ZARN_READ_DIGITAL_PORT, {16, 0xFF}, 2, STATUS_INVALID_PARAMETER, {}, {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnReadDigitalPort()...\n") + kRefused},
        {"read port 255", IOCTL_ZARN_READ_DIGITAL_PORT, {255, 0xFF}, 2, STATUS_INVALID_PARAMETER, {}, {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnReadDigitalPort()...\n") + kRefused},
        {"write with 1 byte of input", IOCTL_ZARN_WRITE_DIGITAL_PORT, {1}, 2, STATUS_INVALID_PARAMETER, {},
         {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnWriteDigitalPort()...\n"
                     "\tError, exiting ZarnWriteDigitalPort() do to bad struct size\n") + kRefused},
        {"write port 16", IOCTL_ZARN_WRITE_DIGITAL_PORT, {16, 0}, 0, STATUS_INVALID_PARAMETER, {}, {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnWriteDigitalPort()...\n") + kRefused},
        {"set direction with no input", IOCTL_ZARN_SET_DIRECTION, {}, 4, STATUS_INVALID_PARAMETER, {}, {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnSetDirection()...\n"
                     "\tError, exiting ZarnSetDirection() do to bad UCHAR size\n") + kRefused},
        {"device info into 19 bytes", IOCTL_ZARN_GET_DEVICE_INFO, {}, 19, STATUS_INVALID_PARAMETER, {}, {},
         std::string("Entering ZarnDispatch()\n\tEntering ZarnGetDeviceInfo()...\n") + kRefused},
        {"unknown function 0x904", kUnknownCode, {0, 0}, 2, STATUS_INVALID_PARAMETER, {}, {},
         std::string("Entering ZarnDispatch()\n") + kRefused},
    };
    return cases;
}

class ZarnRequests : public ZarnDriver, public ::testing::WithParamInterface<Translation> {};

TEST_P(ZarnRequests, EachRequestTouchesExactlyItsRegisterByTheRegisterRule)
{
    ntsim::SlotConfig board = Board(0);
    board.lines = {0xFF, 0x00, 0x5A};
    ASSERT_EQ(BootMachine(Machine({board}, GetParam())), STATUS_SUCCESS);
    uint32_t space = 1;
    uint64_t base = 0;
    ASSERT_TRUE(ntsim::CurrentMachine()->TranslateIo(0x300, space, base));
    ASSERT_EQ(space, GetParam() == Translation::Io ? 1u : 0u);
    uint64_t handle = OpenBoard(0);
    ntsim::CurrentMachine()->StartRecording();
    TakeDebugOutput();

    for (const RequestCase &c : Requests()) {
        SCOPED_TRACE(c.name);
        Answer answer = Send(handle, c.code, c.input, c.outputLength);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.returned, c.output.size());
        answer.output.resize(answer.returned);
        EXPECT_EQ(answer.output, c.output);

        std::vector<BusAccess> record = ntsim::CurrentMachine()->TakeRecord();
        ASSERT_EQ(record.size(), c.accesses.size());
        for (size_t i = 0; i < record.size(); ++i) {
            const Access &expected = c.accesses[i];
            BusAccess::Kind kind = space == 1
                                       ? (expected.write ? BusAccess::Kind::IoWrite : BusAccess::Kind::IoRead)
                                       : (expected.write ? BusAccess::Kind::MemoryWrite
                                                         : BusAccess::Kind::MemoryRead);
            EXPECT_EQ(record[i].kind, kind);
            EXPECT_EQ(record[i].address, base + expected.offset);
            if (expected.write) {
                EXPECT_EQ(record[i].value, expected.value);
            }
        }
        std::string text = TakeDebugOutput();
        if (GetParam() == Translation::Io) {
            EXPECT_EQ(text, c.text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothAddressSpaces, ZarnRequests,
                         ::testing::Values(Translation::Io, Translation::Memory),
                         [](const auto &info) { return info.param == Translation::Io ? "Io" : "Memory"; });

TEST_F(ZarnDriver, DeviceInfoDescribesTheBoardAndNeverChanges)
{
    ASSERT_EQ(BootMachine(Machine({Board(4)})), STATUS_SUCCESS);
    uint64_t handle = OpenBoard(0);
    ASSERT_EQ(Send(handle, IOCTL_ZARN_SET_DIRECTION, {0x80}, 0).status, STATUS_SUCCESS);
    TakeDebugOutput();
    Answer info = Send(handle, IOCTL_ZARN_GET_DEVICE_INFO, {}, 32);
    ASSERT_EQ(info.status, STATUS_SUCCESS);
    EXPECT_EQ(info.returned, 20u);
    info.output.resize(24);
    EXPECT_EQ(info.output, (std::vector<uint8_t>{0x28, 0x60, 5, 0, 1, 0x9B, 0, 0, 0x00, 0x03, 0, 0,
                                                 5, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(TakeDebugOutput(), std::string("Entering ZarnDispatch()\n\tEntering ZarnGetDeviceInfo()...\n"
                                             "\tExiting ZarnGetDeviceInfo()...\n") + kOk);
}

// The driver sets a disabled card up as any other and its requests succeed, but the card keeps
// off the bus: writes never reach its chip and reads float high whatever its lines say.
TEST_F(ZarnDriver, ADisabledCardIsSetUpAndServedButAnswersNoCycle)
{
    ntsim::SlotConfig disabled = Board(4, {.enabled = false});
    disabled.lines = {0x00, 0x00, 0x00};
    ASSERT_EQ(BootMachine(Machine({disabled})), STATUS_SUCCESS);
    EXPECT_EQ(ntsim::kernel::Claims().back(), (ntsim::kernel::ClaimInfo{"\\Driver\\Zarn", CmResourceTypePort, 0x300, 16, "\\Device\\zarn0"}));
    uint64_t handle = OpenBoard(0);
    ntsim::CurrentMachine()->StartRecording();
    EXPECT_EQ(Send(handle, IOCTL_ZARN_SET_DIRECTION, {0x80}, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(Send(handle, IOCTL_ZARN_WRITE_DIGITAL_PORT, {0, 0x5A}, 0).status, STATUS_SUCCESS);
    Answer read = Send(handle, IOCTL_ZARN_READ_DIGITAL_PORT, {1, 0xFF}, 2);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.output, (std::vector<uint8_t>{1, 0xFF}));
    EXPECT_EQ(ntsim::CurrentMachine()->TakeRecord().size(), 3u);
    EXPECT_EQ(ntsim::CurrentMachine()->Lines(4, 0), 0x00); // port A is still an input
}

TEST_F(ZarnDriver, CreateAndCloseSucceedWithTheirTextsAlone)
{
    ASSERT_EQ(BootMachine(ntsim::MachineConfig::Default()), STATUS_SUCCESS);
    TakeDebugOutput();
    uint64_t handle = 0;
    ASSERT_EQ(NtSimOpenFile("\\DosDevices\\Zarn0", GENERIC_READ | GENERIC_WRITE, &handle), STATUS_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), std::string("Entering ZarnDispatch()\n\tIRP_MJ_CREATE\n") + kOk);
    EXPECT_EQ(NtSimClose(handle), STATUS_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), std::string("Entering ZarnDispatch()\n\tIRP_MJ_CLOSE\n") + kOk);
}

TEST_F(ZarnDriver, AReadOnlyHandleCannotWriteAndTheBoardIsNotTouched)
{
    ASSERT_EQ(BootMachine(ntsim::MachineConfig::Default()), STATUS_SUCCESS);
    uint64_t handle = 0;
    ASSERT_EQ(NtSimOpenFile("\\DosDevices\\Zarn0", GENERIC_READ, &handle), STATUS_SUCCESS);
    ntsim::CurrentMachine()->StartRecording();
    TakeDebugOutput();
    EXPECT_EQ(Send(handle, IOCTL_ZARN_WRITE_DIGITAL_PORT, {0, 1}, 0).status, STATUS_ACCESS_DENIED);
    EXPECT_EQ(Send(handle, IOCTL_ZARN_SET_DIRECTION, {0x80}, 0).status, STATUS_ACCESS_DENIED);
    EXPECT_EQ(TakeDebugOutput(), "");
    EXPECT_TRUE(ntsim::CurrentMachine()->TakeRecord().empty());
    EXPECT_EQ(Send(handle, IOCTL_ZARN_READ_DIGITAL_PORT, {0, 0xFF}, 2).status, STATUS_SUCCESS);
    NtSimClose(handle);
}

} // namespace

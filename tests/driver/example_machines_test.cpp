// The example machines of examples/machines, each booted with the driver and tried as a
// reader of the documentation would try it.
#include "zarn_fixture.h"

#include <string>

using ntsim::BusAccess;

namespace {

ntsim::MachineConfig Example(const std::string &name)
{
    std::string error;
    std::optional<ntsim::MachineConfig> config = ntsim::LoadMachineFile(EXAMPLE_MACHINES "/" + name, error);
    EXPECT_TRUE(config) << error;
    return config.value_or(ntsim::MachineConfig{});
}

uint8_t ReadPort(uint64_t handle, uint8_t port)
{
    Answer answer = Send(handle, IOCTL_ZARN_READ_DIGITAL_PORT, {port, 0xFF}, 2);
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
    return answer.output[1];
}

TEST_F(ZarnDriver, TheDefaultExampleIsTheDefaultMachine)
{
    const ntsim::MachineConfig example = Example("default.toml");
    const ntsim::MachineConfig builtIn = ntsim::MachineConfig::Default();
    ASSERT_EQ(example.slots.size(), 1u);
    EXPECT_EQ(example.translation, builtIn.translation);
    EXPECT_EQ(example.slots[0].number, builtIn.slots[0].number);
    EXPECT_EQ(example.slots[0].adapter, builtIn.slots[0].adapter);
    EXPECT_EQ(example.slots[0].pos, builtIn.slots[0].pos);
    EXPECT_EQ(example.slots[0].lines, builtIn.slots[0].lines);
    EXPECT_EQ(BootMachine(example), STATUS_SUCCESS);
    EXPECT_EQ(ReadPort(OpenBoard(0), 0), 0xFF);
}

TEST_F(ZarnDriver, TheTwoBoardsExampleGivesTwoDevicesAndBoardOnesSwitches)
{
    ASSERT_EQ(BootMachine(Example("two-boards.toml")), STATUS_SUCCESS);
    Answer info = Send(OpenBoard(1), IOCTL_ZARN_GET_DEVICE_INFO, {}, 20);
    ASSERT_EQ(info.status, STATUS_SUCCESS);
    EXPECT_EQ(info.output[2], 7);    // IRQ
    EXPECT_EQ(info.output[9], 0x04); // Base 0x400
    EXPECT_EQ(info.output[12], 6);   // Slot 5 + 1
    EXPECT_EQ(ReadPort(OpenBoard(1), 1), 0x5A);
    EXPECT_EQ(ReadPort(OpenBoard(0), 1), 0xFF);
}

TEST_F(ZarnDriver, TheLoopbackExampleReadsOnPortBWhatPortAWrites)
{
    ASSERT_EQ(BootMachine(Example("loopback.toml")), STATUS_SUCCESS);
    uint64_t board = OpenBoard(0);
    ASSERT_EQ(Send(board, IOCTL_ZARN_SET_DIRECTION, {0x8B}, 0).status, STATUS_SUCCESS); // A out
    ASSERT_EQ(Send(board, IOCTL_ZARN_WRITE_DIGITAL_PORT, {0, 0xA5}, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(ReadPort(board, 1), 0xA5);
}

TEST_F(ZarnDriver, TheTestRigExampleIsTheLoopbackWithItsLinesNamed)
{
    const ntsim::MachineConfig rig = Example("test-rig.toml");
    ASSERT_EQ(rig.slots.size(), 1u);
    EXPECT_TRUE(rig.slots[0].loopback);
    EXPECT_EQ(rig.slots[0].names, (std::vector<ntsim::LineNaming>{{0, 0x01, "done"}, {1, 0xFF, "inputs"},
                                                                   {1, 0x80, "strobe"}}));
    ASSERT_EQ(BootMachine(rig), STATUS_SUCCESS);
    uint64_t board = OpenBoard(0);
    ASSERT_EQ(Send(board, IOCTL_ZARN_SET_DIRECTION, {0x8B}, 0).status, STATUS_SUCCESS); // A out
    ASSERT_EQ(Send(board, IOCTL_ZARN_WRITE_DIGITAL_PORT, {0, 0x01}, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(ReadPort(board, 1), 0x01);
}

TEST_F(ZarnDriver, TheNoBoardExampleFailsTheLoad)
{
    EXPECT_EQ(BootMachine(Example("no-board.toml")), STATUS_DEVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(ntsim::kernel::Devices().empty());
}

TEST_F(ZarnDriver, TheMemoryMappedExampleReachesThePortsByMemoryCycles)
{
    ASSERT_EQ(BootMachine(Example("memory-mapped.toml")), STATUS_SUCCESS);
    uint64_t board = OpenBoard(0);
    ntsim::CurrentMachine()->StartRecording();
    EXPECT_EQ(ReadPort(board, 0), 0x0F);
    EXPECT_EQ(ntsim::CurrentMachine()->TakeRecord(),
              (std::vector<BusAccess>{{BusAccess::Kind::MemoryRead, ntsim::kIoSpaceMemoryWindow + 0x300, 0x0F}}));
}

} // namespace

// Opening boards, their records, closing, and looking records up by handle.
#include "library_fixture.h"

#include <map>

namespace {

const Box kOpenFailed{"Zarn_OpenBoard()", "Error opening device."};
const Box kInfoFailed{"Zarn_OpenBoard()", "Error getting device info."};
const Box kWrongSize{"Zarn_OpenBoard()", "Error, returned size is incorrect."};
const Box kOutOfRange{"Zarn_OpenBoard()", "Error, board number is out of range."};
const Box kNotFound{"Zarn_GetBoardInfo()", "Error finding board."};

TEST_F(ZarnLibrary, NoRecordBeforeAnyOpen)
{
    for (HANDLE handle : {HANDLE(nullptr), reinterpret_cast<HANDLE>(4), INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(Zarn_GetBoardInfo(handle), kNoRecord);
        EXPECT_EQ(TakeBoxes(), std::vector<Box>{kNotFound});
    }
}

TEST_F(ZarnLibrary, OpenRecordsTheBoardAsTheDriverDescribesIt)
{
    ntsim::MachineConfig config;
    config.slots = {ntsim::DioBoardSlot(2, {.base = 0x2A00, .irq = 9, .enabled = false}),
                    ntsim::DioBoardSlot(6, {.base = 0xFF00, .irq = 15})};
    Boot(config);
    HANDLE first = Open(0);
    HANDLE second = Open(1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Zarn_GetBoardInfo(first), ExpectedRecord(config.slots[0], first));
    EXPECT_EQ(Zarn_GetBoardInfo(second), ExpectedRecord(config.slots[1], second));
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ZarnLibrary, BoardWithoutADeviceIsNotOpened)
{
    for (int board : {1, 8, -1, 1000000}) {
        EXPECT_EQ(Zarn_OpenBoard(board), INVALID_HANDLE_VALUE) << board;
        EXPECT_EQ(TakeBoxes(), std::vector<Box>{kOpenFailed}) << board;
    }
    EXPECT_EQ(ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl), 0u);
    EXPECT_EQ(Zarn_GetBoardInfo(nullptr), kNoRecord);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{kNotFound});
}

TEST_F(ZarnLibrary, FailedDeviceInfoGivesAnOpenHandleWithoutARecord)
{
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, 1);
    HANDLE handle = Open(0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{kInfoFailed, kWrongSize}));
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u);

    EXPECT_EQ(Zarn_GetBoardInfo(handle), kNoRecord);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{kNotFound});

    // Reading needs no record.
    Machine().SetLines(0, 0, 0x5A);
    EXPECT_EQ(Zarn_ReadDigitalPort(handle, 0), 0x5A);

    // The control word reaches the board, though no record can follow it.
    Machine().StartRecording();
    EXPECT_NE(Zarn_SetDirection(handle, 0x80), 0);
    EXPECT_EQ(Machine().TakeRecord(), (std::vector<ntsim::BusAccess>{{ntsim::BusAccess::Kind::IoWrite, 0x303, 0x80}}));
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{"Zarn_SetDirection()", "Error finding device for update."}}));

    EXPECT_EQ(Zarn_WriteDigitalPort(handle, 0, 0x11), 0);
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{"Zarn_WriteDigitalPort()", "Error finding board."}}));
    EXPECT_TRUE(Machine().TakeRecord().empty());
}

// Boards 0 to 5 opened in each of these orders: every handle finds the record of the board it
// was opened for, whatever came before.
struct OpenOrder {
    const char *name;
    std::vector<int> boards;
};

void PrintTo(const OpenOrder &order, std::ostream *out)
{
    *out << order.name;
}

class OpenOrders : public ZarnLibrary, public ::testing::WithParamInterface<OpenOrder> {};

TEST_P(OpenOrders, EachHandleFindsItsOwnBoard)
{
    ntsim::MachineConfig config = NumberedBoards(6);
    Boot(config);
    std::vector<std::pair<int, HANDLE>> opens;
    std::map<int, HANDLE> latest;
    for (int board : GetParam().boards) {
        HANDLE handle = Open(board);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << board;
        opens.emplace_back(board, handle);
        latest[board] = handle;
    }
    EXPECT_TRUE(TakeBoxes().empty());
    for (const auto &[board, handle] : opens)
        EXPECT_EQ(Zarn_GetBoardInfo(handle), ExpectedRecord(config.slots[board], latest[board]))
            << "board " << board << ", handle " << handle;
    EXPECT_TRUE(TakeBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, OpenOrders,
                         ::testing::Values(OpenOrder{"in_order", {0, 1, 2, 3, 4, 5}},
                                           OpenOrder{"reversed", {5, 4, 3, 2, 1, 0}},
                                           OpenOrder{"board_1_alone", {1}},
                                           OpenOrder{"board_5_alone", {5}},
                                           OpenOrder{"gaps", {3, 0, 5}},
                                           OpenOrder{"reopened", {0, 0, 1, 0}},
                                           OpenOrder{"more_than_six_opens", {2, 2, 2, 2, 2, 2, 2, 2}},
                                           OpenOrder{"every_board_twice", {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0}}),
                         [](const ::testing::TestParamInfo<OpenOrder> &info) { return std::string(info.param.name); });

TEST_F(ZarnLibrary, CloseGivesThePlatformsResultAndKeepsTheRecord)
{
    HANDLE handle = Open(0);
    EXPECT_NE(Close(handle), 0);
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
    EXPECT_EQ(Zarn_GetBoardInfo(handle), ExpectedRecord(ntsim::MachineConfig::Default().slots[0], handle));

    EXPECT_EQ(Zarn_CloseBoard(handle), 0);
    EXPECT_EQ(Zarn_CloseBoard(nullptr), 0);
    EXPECT_EQ(Zarn_CloseBoard(INVALID_HANDLE_VALUE), 0);
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ZarnLibrary, ReusedHandleValueFindsTheBoardItWasOpenedForLast)
{
    ntsim::MachineConfig config = NumberedBoards(2);
    Boot(config);
    HANDLE first = Open(0);
    ASSERT_NE(Close(first), 0);
    HANDLE second = Open(1);
    ASSERT_EQ(second, first) << "the platform hands out the closed value again";
    EXPECT_EQ(Zarn_GetBoardInfo(second), ExpectedRecord(config.slots[1], second));
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ZarnLibrary, ReusedHandleValueWithoutARecordFindsNone)
{
    ntsim::MachineConfig config = NumberedBoards(2);
    Boot(config);
    HANDLE first = Open(0);
    ASSERT_NE(Zarn_SetDirection(first, 0x80), 0);
    ASSERT_NE(Close(first), 0);

    // Board 1 gets the closed value of board 0's handle but no record: board 0's record, with
    // its output directions, must not be taken for board 1's.
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl) + 1);
    HANDLE second = Open(1);
    ASSERT_EQ(second, first);
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{kInfoFailed, kWrongSize}));
    EXPECT_EQ(Zarn_GetBoardInfo(second), kNoRecord);
    Machine().StartRecording();
    EXPECT_EQ(Zarn_WriteDigitalPort(second, 0, 0xFF), 0);
    EXPECT_TRUE(Machine().TakeRecord().empty());
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{kNotFound, {"Zarn_WriteDigitalPort()", "Error finding board."}}));
}

// Board 5's handle is closed first, so that the refused opens get its value from the platform:
// giving the value back must leave that closed handle's record as it was.
TEST_F(ZarnLibrary, BoardNumbersBeyondTheTableAreRefusedAndLeaveNothingOpen)
{
    ntsim::MachineConfig config = NumberedBoards(8);
    Boot(config);
    HANDLE board0 = Open(0);
    HANDLE board5 = Open(5);
    ASSERT_NE(Close(board5), 0);
    for (int board : {6, 7}) {
        EXPECT_EQ(Zarn_OpenBoard(board), INVALID_HANDLE_VALUE) << board;
        EXPECT_EQ(TakeBoxes(), std::vector<Box>{kOutOfRange}) << board;
    }
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u);
    EXPECT_EQ(ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl), 2u) << "no request for boards 6 and 7";
    EXPECT_EQ(Zarn_GetBoardInfo(board0), ExpectedRecord(config.slots[0], board0));
    EXPECT_EQ(Zarn_GetBoardInfo(board5), ExpectedRecord(config.slots[5], board5));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Open(5), board5) << "the platform hands the closed value out again";
}

// However many opens come after it, an open handle finds its board's record and reaches its
// outputs; handles closed through the library keep their records too.
TEST_F(ZarnLibrary, AnOpenHandleIsFoundHoweverManyOpensCameAfterIt)
{
    ntsim::MachineConfig config = NumberedBoards(2);
    Boot(config);
    HANDLE board0 = Open(0);
    ASSERT_NE(Zarn_SetDirection(board0, 0x80), 0);
    std::vector<HANDLE> board1;
    for (int open = 0; open < 300; ++open)
        board1.push_back(Open(1));
    ASSERT_EQ(ntsim::kernel::OpenHandles(), 301u);

    EXPECT_EQ(Zarn_GetBoardInfo(board0).Slot, config.slots[0].number + 1);
    EXPECT_EQ(Zarn_GetBoardInfo(board0).Direction, 0x80);
    EXPECT_NE(Zarn_WriteDigitalPort(board0, 0, 0x5A), 0);
    for (size_t i = 0; i < board1.size(); ++i)
        ASSERT_EQ(Zarn_GetBoardInfo(board1[i]), ExpectedRecord(config.slots[1], board1.back())) << i;
    for (HANDLE handle : board1)
        ASSERT_NE(Close(handle), 0);
    EXPECT_EQ(Zarn_GetBoardInfo(board1.front()), ExpectedRecord(config.slots[1], board1.back()));
    EXPECT_TRUE(TakeBoxes().empty());
}

} // namespace

// Setting directions, reading and writing ports, and the rule on which ports may be written.
#include "library_fixture.h"

#include <windows.h>

#include <cstdio>
#include <sstream>

namespace {

using ntsim::BusAccess;
using Kind = ntsim::BusAccess::Kind;

constexpr uint64_t kBase = 0x300; // the default machine's board

const Box kIsInput{"Zarn_WriteDigitalPort()", "Error, port is an input."};

class ZarnPorts : public ZarnLibrary {
protected:
    void SetUp() override
    {
        ZarnLibrary::SetUp();
        board_ = Open(0);
        ASSERT_NE(board_, INVALID_HANDLE_VALUE);
        Machine().StartRecording();
    }

    BYTE Direction() { return Zarn_GetBoardInfo(board_).Direction; }

    HANDLE board_ = INVALID_HANDLE_VALUE;
};

// The mode-0 rule stated over bits: bit 7 set, bits 6, 5 and 2 clear, both halves of port C
// alike; then a port is an output when its input bit is clear.
bool WritableByBitRule(unsigned word, unsigned port)
{
    bool modeZero = (word & 0x80) && !(word & 0x64) && ((word >> 3) & 1) == (word & 1);
    const unsigned inputBit[] = {0x10, 0x02, 0x09};
    return modeZero && port < 3 && !(word & inputBit[port]);
}

std::string Table(const std::vector<std::string> &rows)
{
    std::ostringstream text;
    for (const std::string &row : rows)
        text << row << "\n";
    return text.str();
}

TEST_F(ZarnPorts, WritesAreAllowedByTheLastControlWordAloneForEveryWordAndPort)
{
    std::vector<std::string> expected;
    std::vector<std::string> actual;
    for (unsigned word = 0; word < 256; ++word) {
        ASSERT_NE(Zarn_SetDirection(board_, static_cast<BYTE>(word)), 0) << word;
        ASSERT_EQ(Machine().TakeRecord(), (std::vector<BusAccess>{{Kind::IoWrite, kBase + 3, BYTE(word)}}));
        char label[8];
        std::snprintf(label, sizeof label, "0x%02X:", word);
        std::string wanted = label;
        std::string seen = wanted;
        for (unsigned port = 0; port < 4; ++port) {
            wanted += WritableByBitRule(word, port) ? " W" : " -";
            int result = Zarn_WriteDigitalPort(board_, static_cast<BYTE>(port), 0xA5);
            std::vector<BusAccess> record = Machine().TakeRecord();
            std::vector<Box> boxes = TakeBoxes();
            if (result != 0 && record == std::vector<BusAccess>{{Kind::IoWrite, kBase + port, 0xA5}} && boxes.empty())
                seen += " W";
            else if (result == 0 && record.empty() && boxes == std::vector<Box>{kIsInput})
                seen += " -";
            else
                seen += " ?";
        }
        expected.push_back(wanted);
        actual.push_back(seen);
    }
    EXPECT_EQ(Table(actual), Table(expected));
}

TEST_F(ZarnPorts, AfterOpenEveryWriteIsRefusedAndNothingIsSent)
{
    EXPECT_EQ(Direction(), 0x9B);
    for (BYTE port : {0, 1, 2, 3, 255})
        EXPECT_EQ(Zarn_WriteDigitalPort(board_, port, 0x00), 0) << int(port);
    EXPECT_TRUE(Machine().TakeRecord().empty());
    EXPECT_EQ(TakeBoxes(), std::vector<Box>(5, kIsInput));
}

TEST_F(ZarnPorts, SetDirectionStoresTheWordAndWritesReachThePins)
{
    ASSERT_NE(Zarn_SetDirection(board_, 0x90), 0);
    EXPECT_EQ(Direction(), 0x90);
    Machine().TakeRecord();
    EXPECT_NE(Zarn_WriteDigitalPort(board_, 1, 0x3C), 0);
    EXPECT_NE(Zarn_WriteDigitalPort(board_, 2, 0xC3), 0);
    EXPECT_EQ(Zarn_WriteDigitalPort(board_, 0, 0xFF), 0);
    EXPECT_EQ(Machine().TakeRecord(),
              (std::vector<BusAccess>{{Kind::IoWrite, kBase + 1, 0x3C}, {Kind::IoWrite, kBase + 2, 0xC3}}));
    EXPECT_EQ(Machine().Lines(0, 1), 0x3C);
    EXPECT_EQ(Machine().Lines(0, 2), 0xC3);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{kIsInput});
}

TEST_F(ZarnPorts, FailedSetDirectionLeavesDirectionAndTheWriteRuleAlone)
{
    ASSERT_NE(Zarn_SetDirection(board_, 0x80), 0);
    Machine().TakeRecord();
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl) + 1);
    EXPECT_EQ(Zarn_SetDirection(board_, 0x9B), 0);
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{"Zarn_SetDirection()", "Error changing port direction."}}));
    EXPECT_TRUE(Machine().TakeRecord().empty());
    EXPECT_EQ(Direction(), 0x80);
    EXPECT_NE(Zarn_WriteDigitalPort(board_, 0, 0x01), 0);
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ZarnPorts, ReadReturnsThePortsValue)
{
    Machine().SetLines(0, 0, 0x12);
    Machine().SetLines(0, 1, 0x34);
    Machine().SetLines(0, 2, 0x56);
    EXPECT_EQ(Zarn_ReadDigitalPort(board_, 0), 0x12);
    EXPECT_EQ(Zarn_ReadDigitalPort(board_, 1), 0x34);
    EXPECT_EQ(Zarn_ReadDigitalPort(board_, 2), 0x56);
    EXPECT_EQ(Zarn_ReadDigitalPort(board_, 15), 0xFF) << "port 15 is claimed but unpopulated";
    EXPECT_EQ(Machine().TakeRecord(),
              (std::vector<BusAccess>{{Kind::IoRead, kBase + 0, 0x12},
                                      {Kind::IoRead, kBase + 1, 0x34},
                                      {Kind::IoRead, kBase + 2, 0x56},
                                      {Kind::IoRead, kBase + 15, 0xFF}}));
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ZarnPorts, ReadThatFailsShowsBothMessagesAndGivesZero)
{
    const std::vector<Box> kBoth{{"Zarn_ReadDigitalPort()", "Error reading port."},
                                 {"Zarn_ReadDigitalPort()", "Error - Wrong size of return."}};
    Machine().SetLines(0, 0, 0x77);
    EXPECT_EQ(Zarn_ReadDigitalPort(board_, 16), 0) << "the driver refuses ports above 15";
    EXPECT_EQ(TakeBoxes(), kBoth);

    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl) + 1);
    EXPECT_EQ(Zarn_ReadDigitalPort(board_, 0), 0);
    EXPECT_EQ(TakeBoxes(), kBoth);
    EXPECT_TRUE(Machine().TakeRecord().empty());
    EXPECT_EQ(Zarn_ReadDigitalPort(board_, 0), 0x77);
}

TEST_F(ZarnPorts, WriteRequestThatFailsIsReported)
{
    ASSERT_NE(Zarn_SetDirection(board_, 0x80), 0);
    Machine().TakeRecord();
    ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl) + 1);
    EXPECT_EQ(Zarn_WriteDigitalPort(board_, 0, 0x01), 0);
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{"Zarn_WriteDigitalPort()", "Error writing to port."}}));
    EXPECT_TRUE(Machine().TakeRecord().empty());
}

TEST_F(ZarnPorts, OddControlWordIsSentAndStoredThenEveryWriteIsRefused)
{
    ASSERT_NE(Zarn_SetDirection(board_, 0x81), 0);
    EXPECT_EQ(Direction(), 0x81);
    EXPECT_EQ(Machine().TakeRecord(), (std::vector<BusAccess>{{Kind::IoWrite, kBase + 3, 0x81}}));
    for (BYTE port : {0, 1, 2})
        EXPECT_EQ(Zarn_WriteDigitalPort(board_, port, 0), 0);
    EXPECT_TRUE(Machine().TakeRecord().empty());
    EXPECT_EQ(TakeBoxes(), std::vector<Box>(3, kIsInput));
}

// A handle without write access, whose value the library has on record: the kernel refuses the
// write codes before they reach the board, and reading still works.
TEST_F(ZarnPorts, HandleWithoutWriteAccessHasItsWriteCodesRefusedByTheKernel)
{
    ASSERT_NE(Zarn_SetDirection(board_, 0x82), 0); // port A an output, port B an input
    ASSERT_NE(Close(board_), 0);
    HANDLE readOnly = CreateFileA("\\\\.\\Zarn0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(readOnly, board_) << "the platform hands out the closed value again";
    Machine().SetLines(0, 1, 0x42);
    Machine().TakeRecord();

    EXPECT_EQ(Zarn_WriteDigitalPort(readOnly, 0, 0x01), 0);
    EXPECT_EQ(Zarn_SetDirection(readOnly, 0x9B), 0);
    EXPECT_EQ(Direction(), 0x82);
    EXPECT_EQ(Zarn_ReadDigitalPort(readOnly, 1), 0x42);
    EXPECT_EQ(Machine().TakeRecord(), (std::vector<BusAccess>{{Kind::IoRead, kBase + 1, 0x42}}));
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{"Zarn_WriteDigitalPort()", "Error writing to port."},
                                             {"Zarn_SetDirection()", "Error changing port direction."}}));
    EXPECT_TRUE(CloseHandle(readOnly));
}

} // namespace

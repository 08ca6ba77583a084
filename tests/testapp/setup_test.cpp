// The test dialog's start-up, direction choice, Set Port Direction and information button.

#include "dialog_fixture.h"

#include <ntsim/faults.h>

namespace ambrel::test {
namespace {

using ntsim::test::ClickControl;

const int kRadios[] = {IDC_PORTA_INPUT, IDC_PORTA_OUTPUT, IDC_PORTB_INPUT,
                       IDC_PORTB_OUTPUT, IDC_PORTC_INPUT, IDC_PORTC_OUTPUT};

const char kDefaultBoard[] = "Device zarn0 opened and operating: Base(300), IRQ(5), AdapterID(6028), "
                             "Enabled(1), Direction(9b), Slot(1)";

TEST_F(DialogTest, StartsStoppedWithAllPortsInputAndTheBoardDescribed)
{
    RunDialog([&](HWND dialog) {
        EXPECT_EQ(StatusText(dialog), kDefaultBoard);
        for (int id : {IDC_PORTA_INPUT, IDC_PORTB_INPUT, IDC_PORTC_INPUT})
            EXPECT_TRUE(Checked(dialog, id)) << id;
        for (int id : {IDC_PORTA_OUTPUT, IDC_PORTB_OUTPUT, IDC_PORTC_OUTPUT})
            EXPECT_FALSE(Checked(dialog, id)) << id;
        for (int first : kFirstLed) {
            EXPECT_EQ(LedRow(dialog, first), 0) << first;
            for (int bit = 0; bit < 8; ++bit)
                EXPECT_FALSE(Enabled(dialog, first + bit)) << first + bit;
        }
        EXPECT_FALSE(Enabled(dialog, IDC_STOP));
        for (int id : {IDC_START, IDC_SET_DIRECTION, IDOK, IDC_BOARD_INFO})
            EXPECT_TRUE(Enabled(dialog, id)) << id;
        for (int id : kRadios)
            EXPECT_TRUE(Enabled(dialog, id)) << id;
        // The first tab stop takes the focus, so that Enter closes at once.
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(dialog, IDOK));
    });
    EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(DialogTest, WithoutBoardZeroTheStatusLineSaysSoAndBoardButtonsDoNothing)
{
    Reboot(MACHINE_DIR "/no-board.toml");
    RunDialog([&](HWND dialog) {
        const char expected[] = "Error - could not open device zarn0";
        EXPECT_EQ(StatusText(dialog), expected);
        ClickControl(dialog, IDC_PORTA_OUTPUT);
        EXPECT_TRUE(Checked(dialog, IDC_PORTA_OUTPUT));
        ClickControl(dialog, IDC_SET_DIRECTION);
        ClickControl(dialog, IDC_BOARD_INFO);
        EXPECT_EQ(StatusText(dialog), expected);
        // The stopped state does not depend on the board.
        EXPECT_TRUE(Enabled(dialog, IDC_START));
        EXPECT_TRUE(Enabled(dialog, IDC_SET_DIRECTION));
        ntsim::FaultPlan::Instance().Reset();
    });
    // Close had no handle to give back.
    EXPECT_EQ(ntsim::FaultPlan::Instance().Calls(ntsim::Failable::CloseHandle), 0u);
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].title, "Zarn_OpenBoard()");
    EXPECT_EQ(boxes_.Calls()[0].text, "Error opening device.");
}

TEST_F(DialogTest, RadiosBuildTheControlWordThatSetPortDirectionSends)
{
    const struct {
        std::vector<int> clicks;
        uint8_t word;
    } cases[] = {
        {{}, 0x9B},
        {{IDC_PORTA_OUTPUT}, 0x8B},
        {{IDC_PORTB_OUTPUT}, 0x99},
        {{IDC_PORTC_OUTPUT}, 0x92},
        {{IDC_PORTA_OUTPUT, IDC_PORTC_OUTPUT}, 0x82},
        {{IDC_PORTA_OUTPUT, IDC_PORTB_OUTPUT, IDC_PORTC_OUTPUT}, 0x80},
        {{IDC_PORTB_OUTPUT, IDC_PORTC_OUTPUT}, 0x90},
        {{IDC_PORTA_OUTPUT, IDC_PORTB_OUTPUT}, 0x89},
        // Back to input, and a click on a radio that is already checked.
        {{IDC_PORTA_OUTPUT, IDC_PORTA_INPUT, IDC_PORTA_INPUT, IDC_PORTC_OUTPUT, IDC_PORTC_OUTPUT}, 0x92},
    };
    for (const auto &c : cases) {
        RecordBus();
        RunDialog([&](HWND dialog) {
            for (int id : c.clicks)
                ClickControl(dialog, id);
            for (int port = 0; port < 3; ++port) {
                int input = kRadios[2 * port], output = kRadios[2 * port + 1];
                EXPECT_NE(Checked(dialog, input), Checked(dialog, output)) << "port " << port;
            }
            ClickControl(dialog, IDC_SET_DIRECTION);
            char expected[64];
            std::snprintf(expected, sizeof expected, "OnSetPortDirection()  - %x", c.word);
            EXPECT_EQ(StatusText(dialog), expected);
        });
        EXPECT_EQ(Writes(TakeBus()), (std::vector<PortAccess>{{true, 3, c.word}}))
            << "word " << std::hex << unsigned(c.word);
    }
    EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(DialogTest, SetPortDirectionTwiceSendsTheWordTwice)
{
    RecordBus();
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_PORTB_OUTPUT);
        ClickControl(dialog, IDC_SET_DIRECTION);
        ClickControl(dialog, IDC_SET_DIRECTION);
        EXPECT_EQ(StatusText(dialog), "OnSetPortDirection()  - 99");
    });
    EXPECT_EQ(Writes(TakeBus()), (std::vector<PortAccess>{{true, 3, 0x99}, {true, 3, 0x99}}));
}

TEST_F(DialogTest, FailedSetPortDirectionSaysSoAndKeepsTheChoice)
{
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_PORTA_OUTPUT);
        ntsim::FaultPlan::Instance().Reset();
        ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, 1);
        ClickControl(dialog, IDC_SET_DIRECTION);
        ntsim::FaultPlan::Instance().Reset();
        EXPECT_EQ(StatusText(dialog), "OnSetPortDirection(result was FALSE)  - 8b");
        EXPECT_TRUE(Checked(dialog, IDC_PORTA_OUTPUT));
        // The board's record was not changed.
        ClickControl(dialog, IDC_BOARD_INFO);
        EXPECT_EQ(StatusText(dialog), kDefaultBoard);
    });
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, "Error changing port direction.");
}

TEST_F(DialogTest, InformationButtonShowsTheDirectionLastApplied)
{
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_PORTA_OUTPUT);
        ClickControl(dialog, IDC_PORTC_OUTPUT);
        ClickControl(dialog, IDC_SET_DIRECTION);
        EXPECT_EQ(StatusText(dialog), "OnSetPortDirection()  - 82");
        ClickControl(dialog, IDC_BOARD_INFO);
        EXPECT_EQ(StatusText(dialog), "Device zarn0 opened and operating: Base(300), IRQ(5), "
                                      "AdapterID(6028), Enabled(1), Direction(82), Slot(1)");
    });
}

} // namespace
} // namespace ambrel::test

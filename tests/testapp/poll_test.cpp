// The test dialog's poll, its LED buttons, Stop and Close.

#include "dialog_fixture.h"

#include <ntsim/faults.h>

namespace ambrel::test {
namespace {

using ntsim::test::ClickControl;

const int kLedIds[] = {IDC_LED_A0, IDC_LED_A7, IDC_LED_B0, IDC_LED_B7, IDC_LED_C0, IDC_LED_C7};
const int kStoppedOnly[] = {IDC_START, IDC_SET_DIRECTION, IDC_PORTA_INPUT, IDC_PORTA_OUTPUT,
                            IDC_PORTB_INPUT, IDC_PORTB_OUTPUT, IDC_PORTC_INPUT, IDC_PORTC_OUTPUT};

void ExpectPolling(HWND dialog, bool polling)
{
    for (int id : kLedIds)
        EXPECT_EQ(Enabled(dialog, id), polling) << id;
    EXPECT_EQ(Enabled(dialog, IDC_STOP), polling);
    for (int id : kStoppedOnly)
        EXPECT_EQ(Enabled(dialog, id), !polling) << id;
    EXPECT_TRUE(Enabled(dialog, IDOK));
    EXPECT_TRUE(Enabled(dialog, IDC_BOARD_INFO));
}

void SetLines(uint8_t a, uint8_t b, uint8_t c)
{
    ntsim::CurrentMachine()->SetLines(0, 0, a);
    ntsim::CurrentMachine()->SetLines(0, 1, b);
    ntsim::CurrentMachine()->SetLines(0, 2, c);
}

TEST_F(DialogTest, StartPollsAtOnceAndThenEvery5500Ms)
{
    SetLines(0x01, 0x80, 0xFF);
    RecordBus();
    RunDialog([&](HWND dialog) {
        TakeBus();
        ClickControl(dialog, IDC_START);
        ExpectPolling(dialog, true);
        EXPECT_EQ(PortAccesses(TakeBus()),
                  (std::vector<PortAccess>{{false, 0, 0x01}, {false, 1, 0x80}, {false, 2, 0xFF}}));
        EXPECT_EQ(StatusText(dialog), "Port_A(1), Port_B(80), Port_C(ff)");
        EXPECT_EQ(LedRow(dialog, IDC_LED_A0), 0x01);
        EXPECT_EQ(LedRow(dialog, IDC_LED_B0), 0x80);
        EXPECT_EQ(LedRow(dialog, IDC_LED_C0), 0xFF);

        SetLines(0x5A, 0x00, 0x3C);
        clock_.Advance(5499);
        EXPECT_EQ(Reads(TakeBus()), 0u);
        EXPECT_EQ(StatusText(dialog), "Port_A(1), Port_B(80), Port_C(ff)");
        clock_.Advance(1);
        EXPECT_EQ(Reads(TakeBus()), 3u);
        EXPECT_EQ(StatusText(dialog), "Port_A(5a), Port_B(0), Port_C(3c)");
        EXPECT_EQ(LedRow(dialog, IDC_LED_A0), 0x5A);
        EXPECT_EQ(LedRow(dialog, IDC_LED_B0), 0x00);
        EXPECT_EQ(LedRow(dialog, IDC_LED_C0), 0x3C);
        clock_.Advance(3 * 5500);
        EXPECT_EQ(Reads(TakeBus()), 9u);

        // Start while polling changes nothing.
        ClickControl(dialog, IDC_START);
        EXPECT_EQ(Reads(TakeBus()), 0u);
    });
    EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(DialogTest, StopKeepsWhatThePollShowedAndALaterStartPollsAtOnce)
{
    SetLines(0x12, 0x34, 0x56);
    RecordBus();
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_START);
        ClickControl(dialog, IDC_STOP);
        ExpectPolling(dialog, false);
        TakeBus();
        SetLines(0x00, 0x00, 0x00);
        clock_.Advance(3 * 5500);
        EXPECT_EQ(Reads(TakeBus()), 0u);
        EXPECT_EQ(StatusText(dialog), "Port_A(12), Port_B(34), Port_C(56)");
        EXPECT_EQ(LedRow(dialog, IDC_LED_B0), 0x34);

        ClickControl(dialog, IDC_START);
        EXPECT_EQ(Reads(TakeBus()), 3u);
        EXPECT_EQ(StatusText(dialog), "Port_A(0), Port_B(0), Port_C(0)");
        clock_.Advance(5500);
        EXPECT_EQ(Reads(TakeBus()), 3u);
    });
}

TEST_F(DialogTest, OutputPortsAreNotReadAndTheirLedsWriteSingleBits)
{
    SetLines(0xFF, 0x0F, 0xFF);
    RecordBus();
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_PORTA_OUTPUT);
        ClickControl(dialog, IDC_PORTC_OUTPUT);
        ClickControl(dialog, IDC_SET_DIRECTION);
        TakeBus();
        ClickControl(dialog, IDC_START);
        EXPECT_EQ(PortAccesses(TakeBus()), (std::vector<PortAccess>{{false, 1, 0x0F}}));
        EXPECT_EQ(StatusText(dialog), "Port_A(0), Port_B(f), Port_C(0)");

        // A3 goes on, off and on again, with C's LEDs between: each click shows in the row and
        // sends the port's whole new value.
        const struct {
            int led;
            int firstLed;
            int row;
            std::vector<PortAccess> writes;
        } clicks[] = {
            {IDC_LED_A3, IDC_LED_A0, 0x08, {{true, 0, 0x08}}},
            {IDC_LED_C7, IDC_LED_C0, 0x80, {{true, 2, 0x80}}},
            {IDC_LED_C0, IDC_LED_C0, 0x81, {{true, 2, 0x81}}},
            {IDC_LED_A3, IDC_LED_A0, 0x00, {{true, 0, 0x00}}},
            {IDC_LED_A3, IDC_LED_A0, 0x08, {{true, 0, 0x08}}},
            {IDC_LED_B7, IDC_LED_B0, 0x0F, {}}, // an input port's LED changes nothing
        };
        for (size_t i = 0; i < std::size(clicks); ++i) {
            ClickControl(dialog, clicks[i].led);
            EXPECT_EQ(LedRow(dialog, clicks[i].firstLed), clicks[i].row) << "click " << i;
            EXPECT_EQ(Writes(TakeBus()), clicks[i].writes) << "click " << i;
        }
        clock_.Advance(5500);
        EXPECT_EQ(StatusText(dialog), "Port_A(8), Port_B(f), Port_C(81)");
    });
    EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(DialogTest, OutputChosenButNotAppliedFlipsTheLedWhileTheLibraryRefusesTheWrite)
{
    RecordBus();
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_START);  // polls port B as input: 0xff
        ClickControl(dialog, IDC_STOP);
        ClickControl(dialog, IDC_PORTB_OUTPUT);
        ClickControl(dialog, IDC_START);
        TakeBus();
        ClickControl(dialog, IDC_LED_B2);
        // The value byte still held the last value read: one bit flips.
        EXPECT_EQ(LedRow(dialog, IDC_LED_B0), 0xFB);
        EXPECT_TRUE(Writes(TakeBus()).empty());
        clock_.Advance(5500);
        EXPECT_EQ(StatusText(dialog), "Port_A(ff), Port_B(fb), Port_C(ff)");
    });
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].title, "Zarn_WriteDigitalPort()");
    EXPECT_EQ(boxes_.Calls()[0].text, "Error, port is an input.");
}

TEST_F(DialogTest, PortSwitchedBackToInputIsReadAgain)
{
    RecordBus();
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_PORTA_OUTPUT);
        ClickControl(dialog, IDC_SET_DIRECTION);
        ClickControl(dialog, IDC_START);
        ClickControl(dialog, IDC_LED_A1);
        ClickControl(dialog, IDC_STOP);
        ClickControl(dialog, IDC_PORTA_INPUT);
        ClickControl(dialog, IDC_SET_DIRECTION);
        ntsim::CurrentMachine()->SetLines(0, 0, 0x70);
        ClickControl(dialog, IDC_START);
        EXPECT_EQ(LedRow(dialog, IDC_LED_A0), 0x70);
        EXPECT_EQ(StatusText(dialog), "Port_A(70), Port_B(ff), Port_C(ff)");
    });
}

TEST_F(DialogTest, CloseWhilePollingStopsTheTimerAndGivesTheBoardBack)
{
    RecordBus();
    INT_PTR result = RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_START);
        EXPECT_EQ(ntsim::kernel::OpenHandles(), 1u);
        ClickControl(dialog, IDOK);
    }, Ending::ScriptEndsDialog);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
    TakeBus();
    clock_.Advance(4 * 5500);
    EXPECT_EQ(Reads(TakeBus()), 0u);
    EXPECT_TRUE(boxes_.Calls().empty());
}

// Enter presses Close, the default button, which gives the board back; Escape cancels without.
TEST_F(DialogTest, EnterClosesAndEscapeCancelsWithoutClosingTheBoard)
{
    const struct {
        int key;
        INT_PTR result;
        size_t handlesLeft;
    } cases[] = {{Qt::Key_Return, IDOK, 0}, {Qt::Key_Escape, IDCANCEL, 1}};
    for (const auto &c : cases) {
        INT_PTR result = RunDialog([&](HWND dialog) {
            ntsim::test::PressKey(dialog, c.key);
        }, Ending::ScriptEndsDialog);
        EXPECT_EQ(result, c.result) << c.key;
        EXPECT_EQ(ntsim::kernel::OpenHandles(), c.handlesLeft) << c.key;
    }
}

TEST_F(DialogTest, TimerOfAnotherIdChangesNothing)
{
    RecordBus();
    RunDialog([&](HWND dialog) {
        std::string before = StatusText(dialog);
        TakeBus();
        ::SendMessageA(dialog, WM_TIMER, 2, 0);
        EXPECT_EQ(Reads(TakeBus()), 0u);
        EXPECT_EQ(StatusText(dialog), before);
    });
}

// A failed read waits for the user while ticks go on arriving: those ticks must not open more
// reports on top of it.
TEST_F(DialogTest, TicksDuringAnOpenReportOpenNoFurtherReports)
{
    int open = 0, deepest = 0;
    std::vector<std::string> texts;
    ntsim::MessageBoxHandler previous = ntsim::SetMessageBoxHandler([&](const ntsim::MessageBoxCall &call) {
        ++open;
        deepest = std::max(deepest, open);
        texts.push_back(call.text);
        if (texts.size() == 1)
            clock_.Advance(3 * 5500); // the user takes a while
        --open;
        return IDOK;
    });
    RecordBus();
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_START);
        // Every read fails for a while: each tick that got through would open reports of its own.
        ntsim::FaultPlan::Instance().Reset();
        for (unsigned call = 1; call <= 24; ++call)
            ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, call);
        clock_.Advance(5500);
        EXPECT_EQ(ntsim::FaultPlan::Instance().Calls(ntsim::Failable::DeviceIoControl), 3u)
            << "only the poll that met the failure read";
        ntsim::FaultPlan::Instance().Reset();
        // The poll that met the failure finished with the bytes the library returned; the ticks
        // that came meanwhile were dropped, and the next one polls as usual.
        EXPECT_EQ(StatusText(dialog), "Port_A(0), Port_B(0), Port_C(0)");
        TakeBus();
        clock_.Advance(5500);
        EXPECT_EQ(Reads(TakeBus()), 3u);
        EXPECT_EQ(StatusText(dialog), "Port_A(ff), Port_B(ff), Port_C(ff)");
    });
    ntsim::SetMessageBoxHandler(previous);
    EXPECT_EQ(deepest, 1);
    const std::vector<std::string> perRead = {"Error reading port.", "Error - Wrong size of return."};
    std::vector<std::string> expected;
    for (int port = 0; port < 3; ++port)
        expected.insert(expected.end(), perRead.begin(), perRead.end());
    EXPECT_EQ(texts, expected);
}

// The library's reports have no owner, so the dialog still takes clicks while one waits: Close
// then gives the board back, and the poll that is still waiting must not use the handle again.
TEST_F(DialogTest, CloseWhileAReportOfThePollWaitsEndsThatPoll)
{
    HWND shown = nullptr;
    std::vector<std::string> texts;
    ntsim::MessageBoxHandler previous = ntsim::SetMessageBoxHandler([&](const ntsim::MessageBoxCall &call) {
        texts.push_back(call.text);
        if (texts.size() == 1) {
            EXPECT_TRUE(ClickControl(shown, IDOK));
            EXPECT_EQ(ntsim::kernel::OpenHandles(), 0u);
        }
        return IDOK;
    });
    RecordBus();
    INT_PTR result = RunDialog([&](HWND dialog) {
        shown = dialog;
        ClickControl(dialog, IDC_START);
        TakeBus();
        ntsim::FaultPlan::Instance().Reset();
        ntsim::FaultPlan::Instance().Arm(ntsim::Failable::DeviceIoControl, 1);
        clock_.Advance(5500);
        ntsim::FaultPlan::Instance().Reset();
    }, Ending::ScriptEndsDialog);
    ntsim::SetMessageBoxHandler(previous);
    EXPECT_EQ(result, IDOK);
    // Port A's read failed; ports B and C were not read on the handle given back.
    EXPECT_EQ(Reads(TakeBus()), 0u);
    EXPECT_EQ(texts, (std::vector<std::string>{"Error reading port.", "Error - Wrong size of return."}));
}

TEST_F(DialogTest, WithoutABoardThePollReadsNothingAndReportsNothing)
{
    Reboot(MACHINE_DIR "/no-board.toml");
    RunDialog([&](HWND dialog) {
        boxes_.Clear();
        ClickControl(dialog, IDC_START);
        clock_.Advance(2 * 5500);
        EXPECT_EQ(StatusText(dialog), "Port_A(0), Port_B(0), Port_C(0)");
        // LED clicks still flip the picture; nothing is written.
        ClickControl(dialog, IDC_STOP);
        ClickControl(dialog, IDC_PORTC_OUTPUT);
        ClickControl(dialog, IDC_START);
        ClickControl(dialog, IDC_LED_C4);
        EXPECT_EQ(LedRow(dialog, IDC_LED_C0), 0x10);
    });
    EXPECT_TRUE(boxes_.Calls().empty());
}

} // namespace
} // namespace ambrel::test

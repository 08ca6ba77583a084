// Ambrel from the keyboard alone, typed into whichever window is active, as a person without a
// mouse uses it: the directions chosen and applied, and the About box over the dialog.

#include "dialog_fixture.h"

namespace ambrel::test {
namespace {

using ntsim::test::TypeKey;

int FocusedId()
{
    HWND focus = ::GetFocus();
    return focus ? ::GetDlgCtrlID(focus) : 0;
}

TEST_F(DialogTest, KeyboardAloneMakesPortsAAndCOutputsAndAppliesTheWord)
{
    RecordBus();
    RunDialog([&](HWND dialog) {
        ASSERT_EQ(FocusedId(), IDOK);
        TakeBus();
        // From Close the arrows reach port A's radios; Space chooses the focused one.
        ASSERT_TRUE(TypeKey(Qt::Key_Down));
        EXPECT_EQ(FocusedId(), IDC_PORTA_INPUT);
        TypeKey(Qt::Key_Down);
        EXPECT_EQ(FocusedId(), IDC_PORTA_OUTPUT);
        TypeKey(Qt::Key_Space);
        // Tab leaves the radios, which are no tab stops, for Set Port Direction; port C's radios
        // are in its group.
        TypeKey(Qt::Key_Tab);
        EXPECT_EQ(FocusedId(), IDC_SET_DIRECTION);
        TypeKey(Qt::Key_Up);
        EXPECT_EQ(FocusedId(), IDC_PORTC_OUTPUT);
        TypeKey(Qt::Key_Space);
        EXPECT_TRUE(Checked(dialog, IDC_PORTA_OUTPUT));
        EXPECT_TRUE(Checked(dialog, IDC_PORTC_OUTPUT));
        EXPECT_TRUE(Checked(dialog, IDC_PORTB_INPUT));
        EXPECT_TRUE(TakeBus().empty()) << "choosing a direction does not touch the board";
        // Back on Set Port Direction, Enter presses it: it shows the default frame.
        TypeKey(Qt::Key_Down);
        EXPECT_EQ(FocusedId(), IDC_SET_DIRECTION);
        TypeKey(Qt::Key_Return);
        EXPECT_EQ(Writes(TakeBus()), (std::vector<PortAccess>{{true, 3, 0x82}}));
        EXPECT_EQ(StatusText(dialog), "OnSetPortDirection()  - 82");
    });
    EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(DialogTest, AboutBoxKeepsTheKeyboardUntilItEndsAndThenTheDialogHasIt)
{
    RunDialog([&](HWND dialog) {
        HWND about = nullptr, focusAfterClick = nullptr;
        int beeps = 0;
        ntsim::test::WhenModal([&](HWND box) {
            about = box;
            const int before = ntsim::test::Beeps();
            ntsim::test::ClickControl(dialog, IDC_START); // the disabled dialog
            beeps = ntsim::test::Beeps() - before;
            focusAfterClick = ntsim::test::FocusWindow();
            TypeKey(Qt::Key_Return);
        });
        ::SendMessageA(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        ASSERT_NE(about, nullptr);
        EXPECT_FALSE(::IsWindow(about)) << "Enter reached the About box";
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(focusAfterClick, about);
        EXPECT_FALSE(Enabled(dialog, IDC_STOP)) << "the click started nothing";
        EXPECT_EQ(ntsim::test::FocusWindow(), dialog);
        TypeKey(Qt::Key_Tab);
        EXPECT_EQ(FocusedId(), IDC_SET_DIRECTION);
    });
}

} // namespace
} // namespace ambrel::test

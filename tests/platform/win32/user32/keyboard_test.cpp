// The dialog manager's keyboard interface, typed on the keyboard: Tab among tab stops, the arrow
// keys within a group, Space on the focused control, mnemonics, and Enter for the push button
// that shows the default frame.
#include "dialog_fixture.h"
#include "test_resources.h"

#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

using ntsim::test::TypeKey;

namespace {

int FocusedId()
{
    HWND focus = GetFocus();
    return focus ? GetDlgCtrlID(focus) : 0;
}

// The ids the focus visits, one key at a time.
std::vector<int> Visits(int key, Qt::KeyboardModifiers modifiers, int times)
{
    std::vector<int> ids;
    for (int i = 0; i < times; ++i) {
        EXPECT_TRUE(TypeKey(key, modifiers)) << "no window has the focus";
        ids.push_back(FocusedId());
    }
    return ids;
}

bool ShowsDefaultFrame(HWND dialog, int id)
{
    auto *button = qobject_cast<QPushButton *>(ntsim::test::WidgetOf(GetDlgItem(dialog, id)));
    const bool style = (GetWindowLongPtrA(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    EXPECT_EQ(button && button->isDefault(), style) << id;
    return style;
}

} // namespace

TEST_F(DialogTest, TabAndShiftTabMoveAmongTheEnabledTabStops)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        ASSERT_EQ(FocusedId(), IDOK); // the first tab stop
        EXPECT_EQ(Visits(Qt::Key_Tab, Qt::NoModifier, 4), (std::vector<int>{IDC_MESSAGE, IDC_LED, IDC_OTHER, IDOK}));
        EXPECT_EQ(Visits(Qt::Key_Backtab, Qt::ShiftModifier, 2), (std::vector<int>{IDC_OTHER, IDC_LED}));
        EnableWindow(GetDlgItem(dialog, IDC_MESSAGE), FALSE);
        SetFocus(GetDlgItem(dialog, IDOK));
        EXPECT_EQ(Visits(Qt::Key_Tab, Qt::NoModifier, 1), std::vector<int>{IDC_LED});
    });
    EXPECT_TRUE(ClickedIds(run).empty());
}

TEST_F(DialogTest, ArrowKeysMoveWithinTheGroupPassingOverGroupBoxesAndStatics)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        // The first group runs from Close to the LED: the radios are reached, the group boxes
        // between them are not, and the arrows go round within the group.
        EXPECT_EQ(Visits(Qt::Key_Down, Qt::NoModifier, 7),
                  (std::vector<int>{IDC_A_INPUT, IDC_A_OUTPUT, IDC_B_INPUT, IDC_B_OUTPUT, IDC_MESSAGE, IDC_LED, IDOK}));
        EXPECT_EQ(Visits(Qt::Key_Up, Qt::NoModifier, 2), (std::vector<int>{IDC_LED, IDC_MESSAGE}));
        EXPECT_EQ(Visits(Qt::Key_Right, Qt::NoModifier, 1), std::vector<int>{IDC_LED});
        EXPECT_EQ(Visits(Qt::Key_Left, Qt::NoModifier, 1), std::vector<int>{IDC_MESSAGE});
        // The status line starts the next group, whose only other control takes no focus.
        SetFocus(GetDlgItem(dialog, IDC_OTHER));
        EXPECT_EQ(Visits(Qt::Key_Down, Qt::NoModifier, 2), (std::vector<int>{IDC_OTHER, IDC_OTHER}));
    });
    EXPECT_TRUE(ClickedIds(run).empty()) << "moving onto a plain radio button chooses nothing";
}

TEST_F(DialogTest, SpaceOnAFocusedPlainRadioReportsAClickAndChecksNothingItself)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        TypeKey(Qt::Key_Down);
        TypeKey(Qt::Key_Down);
        ASSERT_EQ(FocusedId(), IDC_A_OUTPUT);
        TypeKey(Qt::Key_Space);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_A_OUTPUT), UINT(BST_UNCHECKED));
    });
    EXPECT_EQ(ClickedIds(run), std::vector<int>{IDC_A_OUTPUT});
}

TEST_F(DialogTest, DefaultFrameMovesToTheFocusedPushButtonAndEnterPressesIt)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        EXPECT_TRUE(ShowsDefaultFrame(dialog, IDOK));
        TypeKey(Qt::Key_Tab);
        ASSERT_EQ(FocusedId(), IDC_MESSAGE);
        EXPECT_TRUE(ShowsDefaultFrame(dialog, IDC_MESSAGE));
        EXPECT_FALSE(ShowsDefaultFrame(dialog, IDOK));
        EXPECT_EQ(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)), IDOK); // the default itself stays
        TypeKey(Qt::Key_Return);
        // On a control that is no push button, the default button has its frame back.
        SetFocus(GetDlgItem(dialog, IDC_A_INPUT));
        EXPECT_FALSE(ShowsDefaultFrame(dialog, IDC_MESSAGE));
        EXPECT_TRUE(ShowsDefaultFrame(dialog, IDOK));
        TypeKey(Qt::Key_Return);
    });
    EXPECT_EQ(ClickedIds(run), (std::vector<int>{IDC_MESSAGE, IDOK}));
}

TEST_F(DialogTest, MnemonicsChooseButtonsAndLeadFromLabelsToTheNextTabStop)
{
    Run(IDD_MNEMONICS, [&](HWND dialog) {
        // A label underlines its mnemonic; "&&" shows an ampersand.
        auto shown = [&](int id) {
            auto *label = qobject_cast<QLabel *>(ntsim::test::WidgetOf(GetDlgItem(dialog, id)));
            return label ? label->text().toStdString() : std::string();
        };
        EXPECT_NE(shown(IDC_NAME_LABEL).find("<u>N</u>ame:"), std::string::npos) << shown(IDC_NAME_LABEL);
        int fish = 0;
        for (QLabel *label : ntsim::test::WidgetOf(dialog)->findChildren<QLabel *>())
            fish += label->text() == QStringLiteral("Fish & chips");
        EXPECT_EQ(fish, 1);

        const int beeps = ntsim::test::Beeps();
        TypeKey(Qt::Key_N); // the label's: the focus goes to the control after it
        EXPECT_EQ(FocusedId(), IDC_GO);
        TypeKey(Qt::Key_A); // a push button's: pressed
        TypeKey(Qt::Key_A, Qt::AltModifier);
        TypeKey(Qt::Key_R); // a radio button's: focused and clicked
        EXPECT_EQ(FocusedId(), IDC_RIGHT);
        TypeKey(Qt::Key_S, Qt::AltModifier); // the group box's: the tab stop after it
        EXPECT_EQ(FocusedId(), IDC_LEFT);
        TypeKey(Qt::Key_C); // "Fish && chips" shows an ampersand and has no mnemonic
        EXPECT_EQ(ntsim::test::Beeps(), beeps);
        TypeKey(Qt::Key_Z, Qt::AltModifier); // nothing answers: a beep
        EXPECT_EQ(ntsim::test::Beeps(), beeps + 1);
        EXPECT_EQ(FocusedId(), IDC_LEFT);
    });
    EXPECT_EQ(ClickedIds(run), (std::vector<int>{IDC_APPLY, IDC_APPLY, IDC_RIGHT}));
}

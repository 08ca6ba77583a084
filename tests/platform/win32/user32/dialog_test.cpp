// Dialogs from templates, driven through Qt's event path.
#include "dialog_fixture.h"
#include "test_resources.h"

#include <ntsim/desktop.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <QFontInfo>
#include <QFontMetrics>
#include <QWidget>

using ntsim::test::ClickAt;
using ntsim::test::ClickControl;
using ntsim::test::PressKey;

TEST_F(DialogTest, DialogFontIsInstalledAndFillsTheDialogUnitCell)
{
    QFont font = ntsim::DialogFont();
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "DejaVu Sans Condensed");
    QFontMetrics metrics(font);
    EXPECT_EQ(metrics.height(), 13);
    double average = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    EXPECT_NEAR(average, 6.0, 0.5);
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("windows"));
}

TEST_F(DialogTest, ClientAreaAndControlsAreSizedFromDialogUnits)
{
    RECT client{}, led{}, icon{};
    Run(IDD_PANEL, [&](HWND dialog) {
        GetClientRect(dialog, &client);
        GetClientRect(GetDlgItem(dialog, IDC_LED), &led);
        HWND iconStatic = nullptr;
        for (QWidget *child : ntsim::test::WidgetOf(dialog)->findChildren<QWidget *>())
            if (HWND h = ntsim::test::WindowOf(child); h && GetDlgCtrlID(h) == IDC_STATIC)
                iconStatic = h;
        GetClientRect(iconStatic, &icon);
        EXPECT_EQ(TextOf(dialog), "Panel");
    });
    EXPECT_EQ(client.right, 303);
    EXPECT_EQ(client.bottom, 340);
    EXPECT_EQ(led.right, 15);  // 10 x 10 dialog units
    EXPECT_EQ(led.bottom, 16);
    EXPECT_EQ(icon.right, 32); // an icon static takes its icon's size, whatever the template says
    EXPECT_EQ(icon.bottom, 32);
}

TEST_F(DialogTest, PlainRadioClickReportsButLeavesTheCheckToTheProgram)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        // What the screen shows must be what the program set, not only what the button reports.
        auto drawnChecked = [&] {
            auto *radio = qobject_cast<QAbstractButton *>(ntsim::test::WidgetOf(GetDlgItem(dialog, IDC_A_OUTPUT)));
            return radio != nullptr && radio->isChecked();
        };
        ASSERT_TRUE(ClickControl(dialog, IDC_A_OUTPUT));
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_A_OUTPUT), UINT(BST_UNCHECKED));
        EXPECT_FALSE(drawnChecked());
        CheckDlgButton(dialog, IDC_A_OUTPUT, BST_CHECKED);
        EXPECT_TRUE(drawnChecked());
        ASSERT_TRUE(ClickControl(dialog, IDC_A_OUTPUT));
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_A_OUTPUT), UINT(BST_CHECKED));
        EXPECT_TRUE(drawnChecked());
    });
    EXPECT_EQ(ClickedIds(run), (std::vector<int>{IDC_A_OUTPUT, IDC_A_OUTPUT}));
    ASSERT_FALSE(run.commands.empty());
    EXPECT_NE(run.commands[0].lParam, 0); // the control's handle
}

TEST_F(DialogTest, GroupBoxesNeverTakeClicksMeantForControlsUnderThem)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        // Group box B comes first in the template, so it lies above its radios.
        ASSERT_TRUE(ClickControl(dialog, IDC_B_INPUT));
        ASSERT_TRUE(ClickControl(dialog, IDC_B_OUTPUT));
        ASSERT_TRUE(ClickControl(dialog, IDC_A_INPUT));
        // A click on a group box's empty inside reaches no control.
        RECT group{};
        GetWindowRect(GetDlgItem(dialog, IDC_B_GROUP), &group);
        RECT frame{};
        GetWindowRect(dialog, &frame);
        QWidget *widget = ntsim::test::WidgetOf(GetDlgItem(dialog, IDC_B_GROUP));
        QPoint inside = widget->mapTo(widget->window(), QPoint(widget->width() - 3, widget->height() - 3));
        ASSERT_TRUE(ClickAt(dialog, inside));
    });
    EXPECT_EQ(ClickedIds(run), (std::vector<int>{IDC_B_INPUT, IDC_B_OUTPUT, IDC_A_INPUT}));
}

TEST_F(DialogTest, KeyboardEndsTheDialog)
{
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Enter presses the default button", Qt::Key_Return, Qt::NoModifier, IDOK},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, IDCANCEL},
        {"Alt+F4 closes, which cancels", Qt::Key_F4, Qt::AltModifier, IDCANCEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run = {};
        EXPECT_EQ(Run(IDD_PANEL, [&](HWND dialog) {
                      PressKey(dialog, c.key, c.modifiers);
                      QCoreApplication::processEvents(); // WM_CLOSE's cancel is posted
                  }),
                  c.result);
    }
}

TEST_F(DialogTest, EnterOnAFocusedPushButtonPressesThatButton)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        SetFocus(GetDlgItem(dialog, IDC_OTHER));
        PressKey(dialog, Qt::Key_Return);
        EXPECT_TRUE(IsWindow(dialog));
    });
    EXPECT_EQ(ClickedIds(run), std::vector<int>{IDC_OTHER});
}

TEST_F(DialogTest, F1AsksForHelpOnTheFocusedControl)
{
    std::vector<int> helpIds;
    run.handle = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> INT_PTR {
        if (msg != WM_HELP)
            return -1;
        auto *info = reinterpret_cast<const HELPINFO *>(lParam);
        EXPECT_EQ(info->cbSize, sizeof(HELPINFO));
        EXPECT_EQ(info->iContextType, HELPINFO_WINDOW);
        helpIds.push_back(info->iCtrlId);
        return TRUE;
    };
    Run(IDD_PANEL, [&](HWND dialog) {
        SetFocus(GetDlgItem(dialog, IDC_OTHER));
        PressKey(dialog, Qt::Key_F1);
        // A control's own request goes on to its dialog.
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, IDC_LED, GetDlgItem(dialog, IDC_LED), 0, {0, 0}};
        SendMessageA(GetDlgItem(dialog, IDC_LED), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    });
    EXPECT_EQ(helpIds, (std::vector<int>{IDC_OTHER, IDC_LED}));
    EXPECT_TRUE(ClickedIds(run).empty());
}

TEST_F(DialogTest, DisabledDefaultButtonIgnoresEnterAndClicks)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        SetFocus(GetDlgItem(dialog, IDC_A_INPUT)); // Enter then means the default button
        PressKey(dialog, Qt::Key_Return);
        ClickControl(dialog, IDOK);
        EXPECT_TRUE(IsWindow(dialog));
    });
    EXPECT_TRUE(ClickedIds(run).empty());
}

TEST_F(DialogTest, CloseCommandsEndWithCancel)
{
    for (WPARAM command : {WPARAM(SC_CLOSE), WPARAM(SC_CLOSE | 0x2)}) {
        run = {};
        EXPECT_EQ(Run(IDD_PANEL, [&](HWND dialog) {
                      SendMessageA(dialog, WM_SYSCOMMAND, command, 0);
                      QCoreApplication::processEvents();
                  }),
                  IDCANCEL);
        ASSERT_EQ(run.sysCommands.size(), 1u);
    }
    run = {};
    EXPECT_EQ(Run(IDD_PANEL, [&](HWND dialog) {
                  ntsim::test::WidgetOf(dialog)->close(); // the desktop's close box
                  QCoreApplication::processEvents();
              }),
              IDCANCEL);
}

TEST_F(DialogTest, WindowTextAndButtonState)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        HWND status = GetDlgItem(dialog, IDC_STATUS);
        SetWindowTextA(status, "Port_A(1), Port_B(80), Port_C(ff)");
        EXPECT_EQ(TextOf(status), "Port_A(1), Port_B(80), Port_C(ff)");
        EXPECT_EQ(GetWindowTextLengthA(status), 33);
        char small[5];
        EXPECT_EQ(GetWindowTextA(status, small, sizeof small), 4);
        EXPECT_STREQ(small, "Port");
        EXPECT_EQ(TextOf(GetDlgItem(dialog, IDOK)), "Close");
        EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, IDC_LED)), IDC_LED);
        EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
        EXPECT_EQ(GetParent(GetDlgItem(dialog, IDC_LED)), dialog);
    });
}

TEST_F(DialogTest, LeftAlignedStaticWrapsWithinItsArea)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        HWND status = GetDlgItem(dialog, IDC_STATUS); // 120 x 32 dialog units: 180 x 52 pixels
        auto inkRows = [&] {
            QImage image = ntsim::test::Grab(status);
            std::vector<bool> rows(size_t(image.height()), false);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 96)
                        rows[size_t(y)] = true;
            return rows;
        };
        auto inkBelow = [](const std::vector<bool> &rows, int from) {
            for (size_t y = size_t(from); y < rows.size(); ++y)
                if (rows[y])
                    return true;
            return false;
        };
        SetWindowTextA(status, "short");
        EXPECT_FALSE(inkBelow(inkRows(), 14));
        SetWindowTextA(status, "OnSetPortDirection(result was FALSE)  - 9b");
        EXPECT_TRUE(inkBelow(inkRows(), 14)); // the second line
    });
}

TEST_F(DialogTest, IconButtonShowsThePictureItIsGiven)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    HICON green = LoadIconA(module, MAKEINTRESOURCEA(IDI_GREEN));
    HICON red = LoadIconA(module, MAKEINTRESOURCEA(IDI_RED));
    ASSERT_NE(green, nullptr);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(IDI_GREEN)), green); // shared
    Run(IDD_PANEL, [&](HWND dialog) {
        HWND led = GetDlgItem(dialog, IDC_LED);
        auto centre = [&] {
            QImage image = ntsim::test::Grab(led);
            return image.pixelColor(image.width() / 2, image.height() / 2).rgb() & 0xFFFFFF;
        };
        EXPECT_EQ(SendMessageA(led, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(green)), 0);
        EXPECT_EQ(centre(), 0x00FF00u);
        EXPECT_EQ(SendMessageA(led, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(red)),
                  reinterpret_cast<LRESULT>(green));
        EXPECT_EQ(centre(), 0xFF0000u);
        EXPECT_EQ(SendMessageA(led, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(red));
    });
}

TEST_F(DialogTest, TimersTickOnTheVirtualClockInOrder)
{
    run.handle = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            SetTimer(hwnd, 1, 5500, nullptr);
            SetTimer(hwnd, 2, 2000, nullptr);
        }
        return -1;
    };
    Run(IDD_PANEL, [&](HWND dialog) {
        clock.Advance(1999);
        EXPECT_TRUE(run.timers.empty());
        clock.Advance(1);
        EXPECT_EQ(run.timers, (std::vector<UINT_PTR>{2}));
        clock.Advance(4000); // 4000: 2, 5500: 1, 6000: 2
        EXPECT_EQ(run.timers, (std::vector<UINT_PTR>{2, 2, 1, 2}));
        EXPECT_TRUE(KillTimer(dialog, 2));
        EXPECT_FALSE(KillTimer(dialog, 2));
        clock.Advance(5500);
        EXPECT_EQ(run.timers, (std::vector<UINT_PTR>{2, 2, 1, 2, 1}));
        // Setting a timer again starts its period afresh.
        SetTimer(dialog, 1, 5500, nullptr);
        clock.Advance(5499);
        EXPECT_EQ(run.timers.size(), 5u);
    });
}

// A handler that sets a timer again at the time that timer falls due: the timer goes on at its
// new period, and the tick of the old one never comes.
TEST_F(DialogTest, TimerSetAgainWhenItFallsDueTicksAtItsNewPeriod)
{
    run.handle = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_TIMER && wParam == 2) {
            KillTimer(hwnd, 2);
            SetTimer(hwnd, 1, 30, nullptr);
            return TRUE;
        }
        return -1;
    };
    Run(IDD_PANEL, [&](HWND dialog) {
        // Due at the same time and set first, timer 2 ticks first.
        SetTimer(dialog, 2, 100, nullptr);
        SetTimer(dialog, 1, 100, nullptr);
        clock.Advance(100);
        EXPECT_TRUE(run.timers.empty()) << "the tick that was due belonged to the timer set before";
        clock.Advance(29);
        EXPECT_TRUE(run.timers.empty());
        clock.Advance(1);
        EXPECT_EQ(run.timers, (std::vector<UINT_PTR>{1}));
        clock.Advance(60);
        EXPECT_EQ(run.timers, (std::vector<UINT_PTR>{1, 1, 1}));
    });
}

// A timer that its own handler sets again: its new period counts from that tick, and the tick
// that its old period would bring never comes.
TEST_F(DialogTest, TimerSetAgainFromItsOwnHandlerTicksAtItsNewPeriodFromThatTick)
{
    static int ticks;
    ticks = 0;
    run.handle = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_TIMER && wParam == 1 && ++ticks == 1)
            SetTimer(hwnd, 1, 30, nullptr);
        return -1;
    };
    Run(IDD_PANEL, [&](HWND dialog) {
        SetTimer(dialog, 1, 100, nullptr);
        clock.Advance(100);
        EXPECT_EQ(run.timers.size(), 1u);
        clock.Advance(29);
        EXPECT_EQ(run.timers.size(), 1u);
        clock.Advance(1);
        EXPECT_EQ(run.timers.size(), 2u) << "no tick 30 ms after the handler set it again";
        clock.Advance(70); // 160, 190; the old period's 200 is gone
        EXPECT_EQ(run.timers.size(), 4u);
    });
}

TEST_F(DialogTest, KilledTimerTicksNoMoreAndTimersGoWithTheirWindow)
{
    HWND dialog = nullptr;
    Run(IDD_PANEL, [&](HWND hwnd) {
        dialog = hwnd;
        SetTimer(dialog, 1, 100, nullptr);
        clock.Advance(100);
        ASSERT_EQ(run.timers.size(), 1u);
        SetTimer(dialog, 1, 10, nullptr);
        KillTimer(dialog, 1);
        clock.Advance(1000);
        EXPECT_EQ(run.timers.size(), 1u);
        SetTimer(dialog, 2, 10, nullptr); // left running when the dialog ends
    });
    EXPECT_FALSE(KillTimer(dialog, 2));
    EXPECT_EQ(SetTimer(dialog, 3, 10, nullptr), 0u); // no window, no timer
    clock.Advance(1000);
    EXPECT_EQ(run.timers.size(), 1u);
}

TEST_F(DialogTest, MissingOrUnsupportedTemplatesFailWithMinusOne)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    EXPECT_EQ(DialogBoxParamA(module, MAKEINTRESOURCEA(4242), nullptr, nullptr, 0), -1);
    EXPECT_EQ(DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_BROKEN), nullptr, nullptr, 0), -1);
}

TEST_F(DialogTest, DestroyedWindowsHandlesNameNoLaterWindow)
{
    const int ids[] = {IDOK, IDC_A_INPUT, IDC_A_OUTPUT, IDC_A_GROUP, IDC_B_GROUP, IDC_B_INPUT, IDC_B_OUTPUT,
                       IDC_MESSAGE, IDC_LED, IDC_STATUS, IDC_OTHER};
    std::vector<HWND> first;
    Run(IDD_PANEL, [&](HWND dialog) {
        first.push_back(dialog);
        for (int id : ids)
            first.push_back(GetDlgItem(dialog, id));
    });
    EXPECT_FALSE(PostMessageA(first[0], WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    // The same windows again, made from the memory the first ones gave back.
    for (int again = 0; again < 3; ++again) {
        run = {};
        Run(IDD_PANEL, [&](HWND) {
            for (HWND old : first)
                EXPECT_FALSE(IsWindow(old));
            SendMessageA(first[0], WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        EXPECT_TRUE(run.commands.empty());
    }
}

// The classic scheme: GetSysColor's values, and a push button drawn with them, raised by a white
// and black outer edge and a light and grey inner one; disabled text is grey.
TEST_F(DialogTest, ControlsAreDrawnInTheClassicColours)
{
    const struct {
        int index;
        COLORREF colour;
    } scheme[] = {
        {COLOR_BTNFACE, RGB(0xC0, 0xC0, 0xC0)},    {COLOR_BTNSHADOW, RGB(0x80, 0x80, 0x80)},
        {COLOR_BTNHIGHLIGHT, RGB(0xFF, 0xFF, 0xFF)}, {COLOR_3DDKSHADOW, RGB(0, 0, 0)},
        {COLOR_3DLIGHT, RGB(0xC0, 0xC0, 0xC0)},     {COLOR_GRAYTEXT, RGB(0x80, 0x80, 0x80)},
        {COLOR_HIGHLIGHT, RGB(0, 0, 0x80)},         {COLOR_HIGHLIGHTTEXT, RGB(0xFF, 0xFF, 0xFF)},
        {COLOR_BACKGROUND, RGB(0, 0x80, 0x80)},
    };
    for (const auto &entry : scheme)
        EXPECT_EQ(GetSysColor(entry.index), entry.colour) << entry.index;
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412u);

    Run(IDD_PANEL, [&](HWND dialog) {
        SetFocus(GetDlgItem(dialog, IDC_A_INPUT)); // no focus rectangle on the button looked at
        QImage button = ntsim::test::Grab(GetDlgItem(dialog, IDC_OTHER));
        const int w = button.width(), h = button.height(), mid = h / 2;
        auto at = [&](int x, int y) { return button.pixelColor(x, y).rgb() & 0xFFFFFF; };
        EXPECT_EQ(at(0, mid), 0xFFFFFFu) << "outer edge facing the light";
        EXPECT_EQ(at(w - 1, mid), 0x000000u) << "outer edge away from it";
        EXPECT_EQ(at(w - 2, mid), 0x808080u) << "inner edge away from it";
        EXPECT_EQ(at(w / 2, h - 2), 0x808080u);
        EXPECT_EQ(at(4, 3), 0xC0C0C0u) << "face";

        // Text is smoothed at its edges: its core is what tells black from grey.
        auto ink = [](const QImage &image) {
            int dark = 0, grey = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int level = qGray(image.pixel(x, y));
                    dark += level < 48;
                    grey += level >= 112 && level <= 144;
                }
            return std::make_pair(dark, grey);
        };
        HWND status = GetDlgItem(dialog, IDC_STATUS);
        SetWindowTextA(status, "Port_A(1), Port_B(80), Port_C(ff)");
        auto [darkEnabled, greyEnabled] = ink(ntsim::test::Grab(status));
        EnableWindow(status, FALSE);
        auto [darkDisabled, greyDisabled] = ink(ntsim::test::Grab(status));
        EXPECT_GT(darkEnabled, 20) << "enabled text is black";
        EXPECT_EQ(darkDisabled, 0) << "disabled text is grey";
        EXPECT_GT(greyDisabled, greyEnabled + 20);
    });
}

// An extended template (DIALOGEX) makes the very dialog that its ordinary twin makes.
TEST_F(DialogTest, ExtendedTemplateMakesTheSameDialogAsTheOrdinaryOne)
{
    auto describe = [&](int id) {
        std::vector<std::string> lines;
        Run(id, [&](HWND dialog) {
            RECT client{};
            GetClientRect(dialog, &client);
            lines.push_back(TextOf(dialog) + " " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
                            " style " + std::to_string(GetWindowLongPtrA(dialog, GWL_STYLE)));
            for (QWidget *child : ntsim::test::WidgetOf(dialog)->findChildren<QWidget *>()) {
                HWND control = ntsim::test::WindowOf(child);
                if (control == dialog || GetParent(control) != dialog)
                    continue;
                char name[32] = {};
                GetClassNameA(control, name, sizeof name);
                const QRect at = child->geometry();
                lines.push_back(std::string(name) + " " + std::to_string(GetDlgCtrlID(control)) + " \"" + TextOf(control) +
                                "\" style " + std::to_string(GetWindowLongPtrA(control, GWL_STYLE)) + " at " +
                                std::to_string(at.x()) + "," + std::to_string(at.y()) + " " +
                                std::to_string(at.width()) + "x" + std::to_string(at.height()));
            }
            PressKey(dialog, Qt::Key_Return);
        });
        return lines;
    };
    const std::vector<std::string> ordinary = describe(IDD_SMALL);
    ASSERT_EQ(ordinary.size(), 5u);
    EXPECT_EQ(describe(IDD_SMALL_EX), ordinary);
    EXPECT_EQ(ClickedIds(run), (std::vector<int>{IDOK, IDOK}));
}

// The system menu: its standard items, items a program appends, opening it from the keyboard and
// with the mouse, and the WM_SYSCOMMAND that choosing an item sends.
#include "dialog_fixture.h"
#include "test_resources.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QWidget>

namespace {

std::vector<std::string> MenuTexts(HMENU menu)
{
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = {};
        GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        texts.push_back(GetMenuItemID(menu, i) == 0 ? "-" : text);
    }
    return texts;
}

void AppendAbout(HWND dialog)
{
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 0x0010, "&About Panel..."));
}

} // namespace

TEST_F(DialogTest, SystemMenuOfADialogWithoutBoxesHoldsMoveAndCloseAndWhatIsAppended)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        HMENU menu = GetSystemMenu(dialog, FALSE);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(GetSystemMenu(dialog, FALSE), menu); // the window's own copy, kept
        EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"&Move", "&Close\tAlt+F4"}));
        EXPECT_EQ(GetMenuItemID(menu, 1), UINT(SC_CLOSE));
        AppendAbout(dialog);
        EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"&Move", "&Close\tAlt+F4", "-", "&About Panel..."}));
        EXPECT_EQ(GetMenuItemID(menu, 3), 0x0010u);
        char text[64];
        EXPECT_EQ(GetMenuStringA(menu, 0x0010, text, sizeof text, MF_BYCOMMAND), 15);
        EXPECT_FALSE(AppendMenuA(menu, MF_STRING, 0x0020, nullptr));
        EXPECT_FALSE(AppendMenuA(nullptr, MF_STRING, 0x0020, "x"));
        // Reverting gives the standard menu back, without what was appended.
        EXPECT_EQ(GetSystemMenu(dialog, TRUE), nullptr);
        EXPECT_FALSE(IsMenu(menu));
        EXPECT_EQ(GetMenuItemCount(GetSystemMenu(dialog, FALSE)), 2);
        // A control has no system menu.
        EXPECT_EQ(GetSystemMenu(GetDlgItem(dialog, IDOK), FALSE), nullptr);
    });
}

TEST_F(DialogTest, ChoosingASystemMenuItemSendsItsCommand)
{
    struct Case {
        const char *name;
        std::function<void(HWND)> open;
    };
    const Case cases[] = {
        {"Alt+Space", [](HWND dialog) { ntsim::test::PressKey(dialog, Qt::Key_Space, Qt::AltModifier); }},
        {"Alt+Space with a button focused",
         [](HWND dialog) {
             SetFocus(GetDlgItem(dialog, IDC_OTHER));
             ntsim::test::PressKey(dialog, Qt::Key_Space, Qt::AltModifier);
         }},
        {"the right mouse button on the dialog",
         [](HWND dialog) { ntsim::test::ClickAt(dialog, QPoint(290, 5), Qt::RightButton); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run = {};
        Run(IDD_PANEL, [&](HWND dialog) {
            AppendAbout(dialog);
            c.open(dialog);
            QCoreApplication::processEvents();
            ASSERT_NE(ntsim::test::OpenSystemMenu(), nullptr);
            EXPECT_TRUE(ntsim::test::ChooseSystemMenuItem("About Panel..."));
            QCoreApplication::processEvents();
            EXPECT_EQ(ntsim::test::OpenSystemMenu(), nullptr);
            EXPECT_TRUE(IsWindow(dialog)); // an item of the program's own changes nothing by itself
        });
        EXPECT_TRUE(ClickedIds(run).empty()); // not a button: no click reached the dialog
        ASSERT_FALSE(run.sysCommands.empty());
        EXPECT_EQ(run.sysCommands.back().wParam, 0x0010u);
    }
}

TEST_F(DialogTest, SystemMenusCloseEndsTheDialogAsEscapeDoes)
{
    EXPECT_EQ(Run(IDD_PANEL, [&](HWND dialog) {
                  ntsim::test::PressKey(dialog, Qt::Key_Space, Qt::AltModifier);
                  QCoreApplication::processEvents();
                  ASSERT_TRUE(ntsim::test::ChooseSystemMenuItem("Close"));
                  QCoreApplication::processEvents();
              }),
              IDCANCEL);
    // Alt+Space is itself a system command, the one that opens the menu.
    ASSERT_EQ(run.sysCommands.size(), 2u);
    EXPECT_EQ(run.sysCommands[0].wParam & 0xFFF0, WPARAM(SC_KEYMENU));
    EXPECT_EQ(run.sysCommands[1].wParam & 0xFFF0, WPARAM(SC_CLOSE));
}

// Close, the default item, is bold; Move moves the window by the arrow keys (Enter keeps it,
// Escape puts it back) and by the mouse (a click keeps it).
TEST_F(DialogTest, SystemMenuMovesTheWindowAndShowsCloseBold)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        HMENU menu = GetSystemMenu(dialog, FALSE);
        EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), UINT(SC_CLOSE));
        SendMessageA(dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        QMenu *popup = ntsim::test::OpenSystemMenu();
        ASSERT_NE(popup, nullptr);
        for (QAction *action : popup->actions()) {
            if (action->isSeparator())
                continue;
            EXPECT_EQ(action->font().bold(), action->text().startsWith(QStringLiteral("&Close")))
                << action->text().toStdString();
        }
        popup->close();

        auto where = [&] {
            RECT frame{};
            GetWindowRect(dialog, &frame);
            return QPoint(frame.left, frame.top);
        };
        const QPoint start = where();
        // From the keyboard: Alt+Space, M for Move, then the arrows.
        ASSERT_TRUE(ntsim::test::TypeKey(Qt::Key_Space, Qt::AltModifier));
        ASSERT_NE(ntsim::test::OpenSystemMenu(), nullptr);
        ntsim::test::TypeKey(Qt::Key_M);
        for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down})
            ntsim::test::TypeKey(key);
        ntsim::test::TypeKey(Qt::Key_Return);
        EXPECT_EQ(where(), start + QPoint(16, 8));
        ntsim::test::TypeKey(Qt::Key_Tab); // the keyboard is the dialog's again
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_MESSAGE);

        SendMessageA(dialog, WM_SYSCOMMAND, SC_MOVE, 0);
        ntsim::test::TypeKey(Qt::Key_Left);
        ntsim::test::TypeKey(Qt::Key_Escape);
        EXPECT_EQ(where(), start + QPoint(16, 8));

        // By the mouse: the window follows the pointer until a click.
        SendMessageA(dialog, WM_SYSCOMMAND, SC_MOVE, MAKELPARAM(start.x() + 20, start.y() + 10));
        ntsim::test::MoveMouse(dialog, QPoint(40, 40));
        ntsim::test::MoveMouse(dialog, QPoint(70, 20));
        ntsim::test::ClickAt(dialog, QPoint(10, 10));
        EXPECT_EQ(where(), start + QPoint(16 + 30, 8 - 20));
    });
    EXPECT_TRUE(ClickedIds(run).empty());
}

// What surrounds the test dialog: the application object, the system menu and the About box,
// the icons, the minimised painting and the drag icon.

#include "dialog_fixture.h"

#include <QImage>
#include <QMenu>

namespace ambrel::test {
namespace {

using ntsim::test::ClickControl;
using ntsim::test::WhenModal;

std::string Caption(HWND window)
{
    char text[128] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

// Sends the dialog a system command and tells whether it opened the About box.
bool OpensAboutBox(HWND dialog, UINT command)
{
    int opened = 0;
    WhenModal([&opened, dialog](HWND about) {
        opened += Caption(about) == "About Ambrel";
        EXPECT_FALSE(::IsWindowEnabled(dialog)) << "the box's owner takes no input";
        // Placed at 0, 0 with no position style, the box is centred over its owner.
        RECT box, owner;
        ::GetWindowRect(about, &box);
        ::GetWindowRect(dialog, &owner);
        EXPECT_NEAR(box.left + box.right, owner.left + owner.right, 1);
        EXPECT_NEAR(box.top + box.bottom, owner.top + owner.bottom, 1);
        ClickControl(about, IDOK);
    });
    ::SendMessageA(dialog, WM_SYSCOMMAND, command, 0);
    bool result = opened == 1;
    // When nothing opened, the action still waits for a modal loop: give it the About box.
    if (!result)
        ::SendMessageA(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    return result;
}

TEST_F(DialogTest, SystemMenuEndsWithTheAboutItem)
{
    RunDialog([&](HWND dialog) {
        HMENU menu = ::GetSystemMenu(dialog, FALSE);
        ASSERT_NE(menu, nullptr);
        int count = ::GetMenuItemCount(menu);
        ASSERT_GE(count, 2);
        EXPECT_EQ(::GetMenuItemID(menu, count - 2), 0u); // the separator
        EXPECT_EQ(::GetMenuItemID(menu, count - 1), UINT(IDM_ABOUTBOX));
        char text[64] = {};
        ::GetMenuStringA(menu, IDM_ABOUTBOX, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "&About Ambrel...");
    });
}

TEST_F(DialogTest, AboutBoxOpensForItsCommandWhateverTheLowFourBits)
{
    RunDialog([&](HWND dialog) {
        EXPECT_TRUE(OpensAboutBox(dialog, 0x0010));
        EXPECT_TRUE(OpensAboutBox(dialog, 0x001F));
        EXPECT_TRUE(OpensAboutBox(dialog, 0xABCD0010)); // bits above the low 16 are no part of it
        EXPECT_FALSE(OpensAboutBox(dialog, 0x0020));
        EXPECT_TRUE(::IsWindowEnabled(dialog));
    });
}

TEST_F(DialogTest, AboutItemOfTheSystemMenuOpensTheBox)
{
    RunDialog([&](HWND dialog) {
        bool opened = false;
        WhenModal([&](HWND about) {
            opened = Caption(about) == "About Ambrel";
            ClickControl(about, IDOK);
        });
        ::SendMessageA(dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        ASSERT_NE(ntsim::test::OpenSystemMenu(), nullptr);
        EXPECT_TRUE(ntsim::test::ChooseSystemMenuItem("&About Ambrel..."));
        EXPECT_TRUE(opened);
    });
}

// The About box as a person sees it, kept in the build tree: the application icon at 11, 17
// dialog units (17, 28 pixels), its dithered ground dark blue and blue.
TEST_F(DialogTest, AboutBoxShowsTheApplicationIconAndItsTexts)
{
    RunDialog([&](HWND dialog) {
        QImage shot;
        WhenModal([&](HWND about) {
            shot = ntsim::test::Grab(about);
            ClickControl(about, IDOK);
        });
        ::SendMessageA(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        ASSERT_FALSE(shot.isNull());
        shot.save(ARTIFACT_DIR "/ambrel_about.png");
        EXPECT_EQ(shot.size(), QSize(353, 89)); // 235 x 55 dialog units
        const QRgb corner = shot.pixel(17, 28) & 0xFFFFFF, next = shot.pixel(18, 28) & 0xFFFFFF;
        EXPECT_TRUE((corner == 0x000080 && next == 0x0000FF) || (corner == 0x0000FF && next == 0x000080))
            << std::hex << corner << " " << next;
        EXPECT_EQ(shot.pixel(5, 80) & 0xFFFFFF, 0xC0C0C0u);
    });
}

TEST_F(DialogTest, PollGoesOnWhileTheAboutBoxIsOpen)
{
    RecordBus();
    RunDialog([&](HWND dialog) {
        ClickControl(dialog, IDC_START);
        TakeBus();
        WhenModal([&](HWND about) {
            clock_.Advance(2 * 5500);
            ClickControl(about, IDOK);
        });
        ::SendMessageA(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        EXPECT_EQ(Reads(TakeBus()), 6u);
    });
}

TEST_F(DialogTest, CloseCommandOfTheSystemMenuCancels)
{
    INT_PTR result = RunDialog([&](HWND dialog) {
        ::SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    }, Ending::ScriptEndsDialog);
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, ApplicationIconIsTheWindowsIconAndTheDragCursor)
{
    RunDialog([&](HWND dialog) {
        HICON icon = theApp.LoadIcon(IDR_MAINFRAME);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ((HICON)::SendMessageA(dialog, WM_GETICON, ICON_BIG, 0), icon);
        EXPECT_EQ((HICON)::SendMessageA(dialog, WM_GETICON, ICON_SMALL, 0), icon);
        EXPECT_EQ((HICON)::SendMessageA(dialog, WM_QUERYDRAGICON, 0, 0), icon);
    });
}

TEST_F(DialogTest, MinimisedDialogDrawsItsIconCentred)
{
    RunDialog([&](HWND dialog) {
        HICON icon = theApp.LoadIcon(IDR_MAINFRAME);
        const struct {
            QSize client;
            int x, y;
        } cases[] = {
            {QSize(36, 36), 2, 2},   // (36 - 32 + 1) / 2
            {QSize(20, 20), -5, -5}, // -11 / 2 truncates toward zero
            {QSize(32, 40), 0, 4},
        };
        for (const auto &c : cases) {
            ntsim::test::SetIconic(dialog, true, c.client);
            ntsim::test::Painting painting = ntsim::test::PaintWindow(dialog);
            EXPECT_TRUE(painting.backgroundErased);
            ASSERT_EQ(painting.icons.size(), 1u) << c.client.width();
            EXPECT_EQ(painting.icons[0].x, c.x) << c.client.width();
            EXPECT_EQ(painting.icons[0].y, c.y) << c.client.height();
            EXPECT_EQ(painting.icons[0].icon, icon);
        }
        ntsim::test::SetIconic(dialog, false);
        EXPECT_TRUE(ntsim::test::PaintWindow(dialog).icons.empty());
    });
}

// The application's one command: Help, which the dialog passes on to the application object.
TEST_F(DialogTest, HelpCommandReachesTheFrameworksHandler)
{
    RunDialog([&](HWND dialog) {
        ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
    });
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].title, theApp.m_pszAppName);
}

TEST_F(DialogTest, InitInstanceRunsTheDialogAndAlwaysReturnsFalse)
{
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        bool shown = false;
        WhenModal([&](HWND dialog) {
            shown = Caption(dialog) == "Zarn Test Application";
            EXPECT_EQ(theApp.m_pMainWnd->GetSafeHwnd(), dialog);
            ntsim::test::PressKey(dialog, key);
        });
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_TRUE(shown);
    }
}

} // namespace
} // namespace ambrel::test

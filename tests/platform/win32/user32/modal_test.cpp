// Modal loops inside modal loops: a dialog over its owner, and a message box under a desktop,
// during which posted messages and timer ticks keep reaching the windows beneath.
#include "dialog_fixture.h"
#include "test_resources.h"

#include <ntsim/msgbox.h>

#include <QCoreApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

TEST_F(DialogTest, DialogAtTheOriginIsCentredOverItsDisabledOwner)
{
    HWND inner = nullptr;
    bool ownerEnabledInside = true;
    QRect ownerFrame, innerFrame;
    INT_PTR innerResult = 0;
    Run(IDD_PANEL, [&](HWND owner) {
        ntsim::test::WhenModal([&](HWND dialog) {
            inner = dialog;
            ownerEnabledInside = IsWindowEnabled(owner);
            ownerFrame = ntsim::test::WidgetOf(owner)->geometry();
            innerFrame = ntsim::test::WidgetOf(dialog)->geometry();
            // The owner takes no clicks while the dialog runs.
            ntsim::test::ClickControl(owner, IDC_OTHER);
            EXPECT_EQ(GetParent(dialog), owner);
            ntsim::test::PressKey(dialog, Qt::Key_Return);
        });
        innerResult = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SMALL), owner, &EndsWithItsButton, 0);
        EXPECT_TRUE(IsWindowEnabled(owner));
        ntsim::test::ClickControl(owner, IDC_OTHER);
    });
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(IsWindow(inner)); // destroyed when it ended
    EXPECT_EQ(innerResult, IDOK);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_EQ(innerFrame.center(), ownerFrame.center());
    EXPECT_EQ(ClickedIds(run), std::vector<int>{IDC_OTHER}); // only the click after the end
}

TEST_F(DialogTest, MessageBoxOnTheDesktopShowsTitleAndTextWhileTicksGoOn)
{
    std::string title, text;
    size_t ticksDuringBox = 0;
    bool dialogEnabledDuringBox = false;
    int answer = 0;
    run.handle = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG)
            SetTimer(hwnd, 1, 5500, nullptr);
        return -1;
    };
    Run(IDD_PANEL, [&](HWND dialog) {
        ntsim::test::WhenModal([&](HWND box) {
            title = TextOf(box);
            for (QWidget *child : ntsim::test::WidgetOf(box)->findChildren<QWidget *>())
                if (HWND h = ntsim::test::WindowOf(child); h && GetDlgCtrlID(h) != IDOK)
                    text = TextOf(h);
            dialogEnabledDuringBox = IsWindowEnabled(dialog);
            clock.Advance(11000);
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_OTHER, BN_CLICKED), 0);
            QCoreApplication::processEvents();
            ticksDuringBox = run.timers.size();
            ntsim::test::ClickControl(box, IDOK);
        });
        answer = MessageBoxA(nullptr, "Error, port is an input.", "Zarn_WriteDigitalPort()", MB_OK);
        EXPECT_EQ(ntsim::test::ActiveModal(), dialog);
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(title, "Zarn_WriteDigitalPort()");
    EXPECT_EQ(text, "Error, port is an input.");
    EXPECT_TRUE(dialogEnabledDuringBox); // a box without an owner leaves other windows alone
    EXPECT_EQ(ticksDuringBox, 2u);
    EXPECT_EQ(ClickedIds(run), std::vector<int>{IDC_OTHER});
}

TEST_F(DialogTest, MessageBoxAnswersOkHoweverItIsClosed)
{
    const int keys[] = {Qt::Key_Escape, Qt::Key_Return};
    for (int key : keys) {
        ntsim::test::WhenModal([key](HWND box) { ntsim::test::PressKey(box, key); });
        EXPECT_EQ(MessageBoxA(nullptr, "text", "title", MB_OK), IDOK);
    }
    EXPECT_EQ(ntsim::test::ActiveModal(), nullptr);
}

TEST(MessageBoxLog, EveryBoxIsAppendedToTheLogAndAHandlerCanAnswerIt)
{
    char path[] = "/tmp/msglogXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("NTSIM_MSGLOG", path, 1);
    {
        ntsim::MessageBoxRecorder recorder;
        EXPECT_EQ(MessageBoxA(nullptr, "first", "One()", MB_OK), IDOK);
        EXPECT_EQ(MessageBoxA(nullptr, "second", "Two()", MB_OK), IDOK);
        ASSERT_EQ(recorder.Calls().size(), 2u);
        EXPECT_EQ(recorder.Calls()[1].title, "Two()");
    }
    unsetenv("NTSIM_MSGLOG");
    std::ifstream log(path);
    std::stringstream contents;
    contents << log.rdbuf();
    EXPECT_EQ(contents.str(), "One()\tfirst\nTwo()\tsecond\n");
    std::remove(path);
}

// A disabled owner takes no input: the desktop's close request, a click and a key all leave it
// as it was, and the click keeps the box active and beeps.
TEST_F(DialogTest, DisabledOwnerTakesNoCloseClickOrKeyAndTheBoxKeepsTheKeyboard)
{
    bool bothThere = false, ownerAfterKeys = false;
    HWND focusAfterClick = nullptr, inner = nullptr;
    int beeps = 0;
    INT_PTR innerResult = 0;
    Run(IDD_PANEL, [&](HWND owner) {
        ntsim::test::WhenModal([&](HWND dialog) {
            inner = dialog;
            const int before = ntsim::test::Beeps();
            ntsim::test::WidgetOf(owner)->close(); // the desktop's close box
            QCoreApplication::processEvents();
            bothThere = IsWindowVisible(owner) && IsWindowVisible(dialog) && ntsim::test::ActiveModal() == dialog;
            ntsim::test::ClickControl(owner, IDC_OTHER);
            QCoreApplication::processEvents();
            beeps = ntsim::test::Beeps() - before;
            focusAfterClick = ntsim::test::FocusWindow();
            // Keys pressed in the owner: its focused button would take the space, its dialog
            // the return and the escape.
            for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape})
                ntsim::test::PressKey(owner, key);
            QCoreApplication::processEvents();
            ownerAfterKeys = IsWindowVisible(owner) && ntsim::test::ActiveModal() == dialog;
            ntsim::test::TypeKey(Qt::Key_Escape); // reaches the box, whatever the click did
        });
        SetFocus(GetDlgItem(owner, IDC_OTHER));
        innerResult = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SMALL), owner, &EndsWithItsButton, 0);
    });
    EXPECT_TRUE(bothThere);
    EXPECT_EQ(beeps, 2); // the close box, then the click
    EXPECT_EQ(focusAfterClick, inner);
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_TRUE(ownerAfterKeys);
    EXPECT_TRUE(ClickedIds(run).empty());
}

// When a box ends, the window beneath is active again with its focus where it was: an owned box
// gives the activation to its owner, an unowned message box to the window that had it.
TEST_F(DialogTest, WindowBeneathIsActiveAgainWhenABoxEnds)
{
    std::vector<HWND> focusWindows;
    std::vector<int> focusedIds;
    Run(IDD_PANEL, [&](HWND dialog) {
        SetFocus(GetDlgItem(dialog, IDC_OTHER));
        ntsim::test::WhenModal([](HWND) { ntsim::test::TypeKey(Qt::Key_Return); });
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SMALL), dialog, &EndsWithItsButton, 0);
        focusWindows.push_back(ntsim::test::FocusWindow());
        focusedIds.push_back(GetDlgCtrlID(GetFocus()));
        ntsim::test::WhenModal([](HWND) { ntsim::test::TypeKey(Qt::Key_Return); });
        MessageBoxA(nullptr, "Error opening device.", "Zarn_OpenBoard()", MB_OK);
        focusWindows.push_back(ntsim::test::FocusWindow());
        focusedIds.push_back(GetDlgCtrlID(GetFocus()));
        ntsim::test::TypeKey(Qt::Key_Tab); // the keyboard works in it at once
        focusedIds.push_back(GetDlgCtrlID(GetFocus()));
        for (HWND focus : focusWindows)
            EXPECT_EQ(focus, dialog);
    });
    EXPECT_EQ(focusedIds, (std::vector<int>{IDC_OTHER, IDC_OTHER, IDOK}));
}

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

namespace {

INT_PTR CALLBACK EndsWithItsButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace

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

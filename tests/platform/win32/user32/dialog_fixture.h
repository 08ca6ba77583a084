// Running a dialog of the tests' resources with a scripted dialog procedure: the script runs
// inside the dialog's modal loop and the dialog ends with it if the script left it running.
#pragma once

#include <windows.h>

#include <ntsim/window_test.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct DialogRun {
    std::vector<ntsim::test::Message> commands; // WM_COMMAND messages that reached the procedure
    std::vector<ntsim::test::Message> sysCommands;
    std::vector<UINT_PTR> timers;
    bool ended = false;
    // Answers a message before the recording procedure does; return -1 to leave it unhandled.
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handle;
};

// The ids of the buttons whose clicks reached the dialog procedure, in order.
inline std::vector<int> ClickedIds(const DialogRun &run)
{
    std::vector<int> ids;
    for (const auto &command : run.commands)
        if (HIWORD(command.wParam) == BN_CLICKED)
            ids.push_back(LOWORD(command.wParam));
    return ids;
}

// A dialog procedure that ends the dialog with OK or Cancel, however they come.
inline INT_PTR CALLBACK EndsWithItsButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

inline std::string TextOf(HWND hwnd)
{
    char text[256];
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { ntsim::test::Desktop(); }

    // Runs the dialog modally with `script` inside its loop; returns DialogBoxParamA's result.
    INT_PTR Run(int id, std::function<void(HWND)> script, HWND owner = nullptr)
    {
        run.ended = false;
        ntsim::test::WhenModal([this, script](HWND dialog) {
            script(dialog);
            if (!run.ended)
                EndDialog(dialog, kLeftRunning);
        });
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), owner, &DialogTest::Procedure,
                               reinterpret_cast<LPARAM>(&run));
    }

    static constexpr INT_PTR kLeftRunning = -2;
    DialogRun run;
    ntsim::VirtualClock clock;

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_INITDIALOG)
            SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        auto *run = reinterpret_cast<DialogRun *>(GetWindowLongPtrA(hwnd, DWLP_USER));
        if (run == nullptr)
            return FALSE;
        if (run->handle) {
            INT_PTR answer = run->handle(hwnd, msg, wParam, lParam);
            if (answer != -1)
                return answer;
        }
        switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            run->commands.push_back({hwnd, msg, wParam, lParam});
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                run->ended = true;
                EndDialog(hwnd, LOWORD(wParam));
            }
            return TRUE;
        case WM_SYSCOMMAND:
            run->sysCommands.push_back({hwnd, msg, wParam, lParam});
            return FALSE; // the dialog manager's default processing follows
        case WM_TIMER:
            run->timers.push_back(wParam);
            return TRUE;
        default:
            return FALSE;
        }
    }
};

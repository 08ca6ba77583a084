// MessageBoxA. Under a desktop (the process runs a QApplication) the box is a real modal dialog
// with the buttons and the icon of its type, run in a nested loop by the desktop part
// (message_box_dialog.cpp); without one the box cannot be shown: its text goes to standard error
// as one line and it is answered with its default button. On an offscreen desktop nobody sees the
// box: it says its title and text on standard error as it opens, and waits only when something
// can answer it (box_answers.h); otherwise it is answered at once, as without a desktop.
// NTSIM_MSGLOG names a log that gets every box (message_log.cpp). A process that has not loaded
// Qt has no desktop, and its boxes do not load it.
#include <windows.h>

#include <ntsim/msgbox.h>

#include "desktop_part.h"
#include "message_box_type.h"
#include "message_log.h"
#include "windows_room.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Without a desktop nobody can press a button: the box answers with its default button and
// says so, on one line.
int ShowOnConsole(const ntsim::MessageBoxCall &call)
{
    const int answer = ntsim::user::MessageBoxDefault(call.type);
    std::fprintf(stderr, "%s: %s (answered %s)\n", call.title.c_str(), call.text.c_str(),
                 ntsim::user::MessageBoxButtonName(answer));
    std::fflush(stderr);
    return answer;
}

} // namespace

namespace ntsim {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    user::Boxes &boxes = user::TheBoxes();
    std::lock_guard lock(boxes.handlerLock);
    MessageBoxHandler previous = std::move(boxes.handler);
    boxes.handler = std::move(handler);
    return previous;
}

MessageBoxRecorder::MessageBoxRecorder()
{
    previous_ = SetMessageBoxHandler([this](const MessageBoxCall &call) {
        calls_.push_back(call);
        return IDOK;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    SetMessageBoxHandler(std::move(previous_));
}

} // namespace ntsim

extern "C" int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    ntsim::MessageBoxCall call{hWnd, lpCaption ? lpCaption : "Error", lpText ? lpText : "", uType};
    ntsim::user::AppendToMessageLog(call.title, call.text);

    ntsim::MessageBoxHandler handler;
    {
        ntsim::user::Boxes &boxes = ntsim::user::TheBoxes();
        std::lock_guard lock(boxes.handlerLock);
        handler = boxes.handler;
    }
    if (handler)
        return handler(call);
    if (const ntsim::user::DesktopCalls *desktop = ntsim::user::DesktopIfQtRuns())
        if (const int answer = desktop->ShowMessageBox(call))
            return answer;
    return ShowOnConsole(call);
}

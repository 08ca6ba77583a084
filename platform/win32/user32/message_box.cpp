// MessageBoxA. Under a desktop (the process runs a QApplication) the box is a real modal dialog
// with an OK button, run in a nested loop; without one the box cannot be shown: its text goes to
// standard error as one line and it is answered as if OK was pressed. NTSIM_MSGLOG names a file
// that gets every box.
#include <windows.h>

#include <ntsim/desktop.h>
#include <ntsim/msgbox.h>

#include "dialog_units.h"
#include "dialog.h"
#include "modal.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_handlerLock;
ntsim::MessageBoxHandler g_handler;

void AppendToMessageLog(const ntsim::MessageBoxCall &call)
{
    const char *path = std::getenv("NTSIM_MSGLOG");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE *log = std::fopen(path, "ab")) {
        std::fprintf(log, "%s\t%s\n", call.title.c_str(), call.text.c_str());
        std::fclose(log);
    }
}

int ShowOnConsole(const ntsim::MessageBoxCall &call)
{
    std::fprintf(stderr, "%s: %s\n", call.title.c_str(), call.text.c_str());
    std::fflush(stderr);
    return IDOK;
}

INT_PTR CALLBACK MessageBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        // A box with only OK answers OK however it is closed.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hwnd, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The box's layout in dialog units: the text wrapped to at most half the screen, with the OK
// button centred below it.
ntsim::user::DialogTemplate MessageBoxTemplate(const ntsim::MessageBoxCall &call, bool owned)
{
    using namespace ntsim::user;
    const int margin = 7, buttonWidth = 50, buttonHeight = 14, gap = 7;
    QScreen *screen = QGuiApplication::primaryScreen();
    const int maxTextPixels = screen ? screen->availableGeometry().width() / 2 : 400;
    QFontMetrics metrics(ntsim::DialogFont());
    QRect text = metrics.boundingRect(QRect(0, 0, maxTextPixels, 100000), Qt::TextWordWrap,
                                      QString::fromStdString(call.text));
    const int textWidth = PixelsToDialogX(text.width()) + 1;
    const int textHeight = std::max(PixelsToDialogY(text.height()), 8);
    const int width = std::max(textWidth, buttonWidth) + 2 * margin;

    DialogTemplate box;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE | (owned ? 0 : DS_CENTER);
    box.cx = int16_t(width);
    box.cy = int16_t(margin + textHeight + gap + buttonHeight + margin);
    box.caption = QString::fromStdString(call.title).toStdU16String();

    DialogItem label;
    label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    label.x = int16_t(margin);
    label.y = int16_t(margin);
    label.cx = int16_t(textWidth);
    label.cy = int16_t(textHeight);
    label.id = 0xFFFF;
    label.windowClass = {true, kStaticClass, {}};
    label.text = {false, 0, QString::fromStdString(call.text).toStdU16String()};

    DialogItem ok;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    ok.x = int16_t((width - buttonWidth) / 2);
    ok.y = int16_t(margin + textHeight + gap);
    ok.cx = int16_t(buttonWidth);
    ok.cy = int16_t(buttonHeight);
    ok.id = IDOK;
    ok.windowClass = {true, kButtonClass, {}};
    ok.text = {false, 0, u"OK"};

    box.items = {label, ok};
    return box;
}

int ShowOnDesktop(const ntsim::MessageBoxCall &call)
{
    std::string error;
    ntsim::user::Window *box = ntsim::user::CreateDialogWindow(
        MessageBoxTemplate(call, call.owner != nullptr), nullptr, call.owner, MessageBoxProc, error);
    if (box == nullptr)
        return ShowOnConsole(call);
    return int(ntsim::user::RunModalDialog(*box, 0));
}

} // namespace

namespace ntsim {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(g_handlerLock);
    MessageBoxHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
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
    AppendToMessageLog(call);

    ntsim::MessageBoxHandler handler;
    {
        std::lock_guard lock(g_handlerLock);
        handler = g_handler;
    }
    if (handler)
        return handler(call);
    return ntsim::HasDesktop() ? ShowOnDesktop(call) : ShowOnConsole(call);
}

// MessageBoxA. Without a desktop the box cannot be shown: its text goes to standard error as one
// line and it is answered as if OK was pressed. NTSIM_MSGLOG names a file that gets every box.
#include <windows.h>

#include <ntsim/msgbox.h>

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
    return ShowOnConsole(call);
}

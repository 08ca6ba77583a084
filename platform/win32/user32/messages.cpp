// Sending, posting and the default window procedure.
#include "messages.h"

#include "automation.h"
#include "desktop_room.h"

#include "icons.h"
#include "menus.h"
#include "painting.h"
#include "window.h"
#include "window_class.h"
#include "window_move.h"

#include <ntsim/clock.h>

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QObject>

#include <cstring>

namespace ntsim::user {
namespace {

const QEvent::Type kPostedMessage = QEvent::Type(QEvent::registerEventType());

// A message in the queue is work for the machine's clock until it has been delivered (or thrown
// away with the queue): an advance waits for the queue to be empty.
struct PostedMessage : QEvent {
    PostedMessage(HWND h, UINT m, WPARAM w, LPARAM l, std::function<void()> d)
        : QEvent(kPostedMessage), hwnd(h), msg(m), wParam(w), lParam(l), deliver(std::move(d))
    {
        clock::WorkBegins();
    }
    ~PostedMessage() override { clock::WorkEnds(); }
    PostedMessage(const PostedMessage &) = delete;
    PostedMessage &operator=(const PostedMessage &) = delete;
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::function<void()> deliver;
};

class MessageQueue : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() != kPostedMessage)
            return QObject::event(event);
        auto *posted = static_cast<PostedMessage *>(event);
        ntsim::clock::WorkInHand delivering;
        if (posted->deliver)
            posted->deliver();
        else if (FromHandle(posted->hwnd))
            SendMessageA(posted->hwnd, posted->msg, posted->wParam, posted->lParam);
        return true;
    }
};

// Made on the thread of the event loop (PrepareQueue), whose loop delivers what is posted from
// any thread; an advance of the clock on that thread empties the queue itself.
MessageQueue &Queue()
{
    static MessageQueue *queue = [] {
        clock::SetPump([] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        });
        return new MessageQueue;
    }();
    return *queue;
}

int CopyText(const std::string &text, char *buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    size_t count = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return int(count);
}

void UpdateWindowIcon(Window &window)
{
    if (!window.widget)
        return;
    QIcon icon;
    for (HICON handle : {window.bigIcon, window.smallIcon})
        if (handle)
            for (const QImage &image : IconImages(handle))
                icon.addPixmap(QPixmap::fromImage(image));
    window.widget->setWindowIcon(icon);
}

} // namespace

void PostToQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool lowPriority,
                 std::function<void()> deliver)
{
    QCoreApplication::postEvent(&Queue(), new PostedMessage(hwnd, msg, wParam, lParam, std::move(deliver)),
                                lowPriority ? Qt::LowEventPriority : Qt::NormalEventPriority);
}

void PrepareQueue()
{
    Queue();
}

void SetMessageObserver(MessageObserver observer)
{
    TheObservers().message = std::move(observer);
}

} // namespace ntsim::user

using namespace ntsim::user;

extern "C" LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || window->proc == nullptr)
        return 0;
    if (const MessageObserver &observer = TheObservers().message)
        observer(hWnd, Msg, wParam, lParam);
    return window->proc(hWnd, Msg, wParam, lParam);
}

extern "C" BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (FromHandle(hWnd) == nullptr)
        return FALSE;
    PostToQueue(hWnd, Msg, wParam, lParam, false);
    return TRUE;
}

extern "C" void WINAPI PostQuitMessage(int nExitCode)
{
    QCoreApplication::exit(nExitCode);
}

extern "C" LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                          LPARAM lParam)
{
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

extern "C" LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return 0;
    switch (Msg) {
    case WM_SETTEXT:
        window->text = lParam ? reinterpret_cast<const char *>(lParam) : "";
        ShowText(*window);
        automation::StateChanged();
        return TRUE;
    case WM_GETTEXT:
        return CopyText(window->text, reinterpret_cast<char *>(lParam), size_t(wParam));
    case WM_GETTEXTLENGTH:
        return LRESULT(window->text.size());
    case WM_SETICON: {
        HICON &slot = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        UpdateWindowIcon(*window);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? window->bigIcon : window->smallIcon);
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_KEYMENU:
            if (lParam == ' ')
                ShowSystemMenu(hWnd, nullptr);
            break;
        case SC_MINIMIZE:
            if (window->widget)
                window->widget->showMinimized();
            break;
        case SC_RESTORE:
            if (window->widget)
                window->widget->showNormal();
            break;
        case SC_MOVE:
            StartWindowMove(hWnd);
            break;
        default: // sizing: dialogs here are not resizable
            break;
        }
        return 0;
    case WM_CONTEXTMENU: {
        POINT at{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
        if (window->parent == nullptr)
            ShowSystemMenu(hWnd, &at);
        else
            SendMessageA(ToHandle(window->parent), WM_CONTEXTMENU, wParam, lParam);
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_HELP: // a control's help request is its window's
        if (window->parent)
            return SendMessageA(ToHandle(window->parent), WM_HELP, wParam, lParam);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ICONERASEBKGND:
        EraseIconBackground(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_QUERYDRAGICON:
        return 0;
    default:
        return 0;
    }
}

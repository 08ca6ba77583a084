// The handle table of windows, and the calls that act on a window as a whole.
#include "window.h"

#include "menus.h"
#include "dialog.h"
#include "modal.h"
#include "timers.h"

#include <QEventLoop>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace ntsim::user {
namespace {

std::unordered_map<HWND, std::unique_ptr<Window>> &Registry()
{
    static std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    return windows;
}

// Handles count up and are never reused, as a destroyed window's handle must name no other
// window (a message posted to it, a handle a program kept).
HWND NextHandle()
{
    static uintptr_t next = 0x10010;
    HWND handle = reinterpret_cast<HWND>(next);
    next += 4;
    return handle;
}

constexpr const char *kHandleProperty = "ntsim.hwnd";

} // namespace

Window *FromHandle(HWND hwnd)
{
    auto &windows = Registry();
    auto found = windows.find(hwnd);
    return found == windows.end() ? nullptr : found->second.get();
}

Window *RegisterWindow(std::unique_ptr<Window> window)
{
    Window *raw = window.get();
    raw->handle = NextHandle();
    Registry().emplace(raw->handle, std::move(window));
    if (raw->widget)
        AttachWidget(*raw, raw->widget);
    return raw;
}

void AttachWidget(Window &window, QWidget *widget)
{
    window.widget = widget;
    widget->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(window.handle)));
}

void UnregisterWindow(Window *window)
{
    const HWND handle = window->handle; // the key must outlive the window it frees
    Registry().erase(handle);
}

std::vector<Window *> TopLevelWindows()
{
    std::vector<Window *> windows;
    for (const auto &[handle, window] : Registry())
        if (window->parent == nullptr)
            windows.push_back(window.get());
    // Handles count up: their order is the order of creation.
    std::sort(windows.begin(), windows.end(), [](const Window *a, const Window *b) {
        return reinterpret_cast<uintptr_t>(a->handle) < reinterpret_cast<uintptr_t>(b->handle);
    });
    return windows;
}

Window *FromWidget(const QWidget *widget)
{
    for (; widget != nullptr; widget = widget->parentWidget()) {
        QVariant handle = widget->property(kHandleProperty);
        if (handle.isValid())
            return FromHandle(reinterpret_cast<HWND>(handle.value<quintptr>()));
    }
    return nullptr;
}

} // namespace ntsim::user

using namespace ntsim::user;

namespace {

// WM_DESTROY goes to a window before its children, WM_NCDESTROY after them, as on the platform.
void SendDestroyMessages(Window *window)
{
    HWND hwnd = ToHandle(window);
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    for (Window *child : std::vector<Window *>(window->children))
        if (FromHandle(ToHandle(child)))
            SendDestroyMessages(child);
    KillTimersOf(hwnd);
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
}

std::vector<HWND> OwnedBy(HWND owner)
{
    std::vector<HWND> owned;
    for (const auto &[handle, window] : Registry())
        if (window->parent == nullptr && window->owner == owner)
            owned.push_back(handle);
    return owned;
}

void Forget(Window *window)
{
    for (Window *child : window->children)
        Forget(child);
    UnregisterWindow(window);
}

} // namespace

extern "C" BOOL WINAPI IsWindow(HWND hWnd)
{
    return FromHandle(hWnd) != nullptr;
}

extern "C" BOOL WINAPI DestroyWindow(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return FALSE;
    if (window->parent) {
        auto &siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    // The windows it owns go first, as on the platform.
    for (HWND owned : OwnedBy(hWnd))
        DestroyWindow(owned);
    if ((window = FromHandle(hWnd)) == nullptr)
        return TRUE;
    if (DialogPart *dialog = PartOf<DialogPart>(window); dialog && !dialog->ended) { // a modal dialog ends with its window
        dialog->ended = true;
        EndModalLoop(hWnd);
    }
    SendDestroyMessages(window);
    if (window->systemMenu)
        DestroySystemMenu(window->systemMenu);
    QPointer<QWidget> widget = window->widget;
    Forget(window);
    delete widget.data(); // its children's widgets go with it
    return TRUE;
}

extern "C" HWND WINAPI GetParent(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return nullptr;
    return window->parent ? ToHandle(window->parent) : window->owner;
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return 0;
    DialogPart *dialog = PartOf<DialogPart>(window);
    switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_ID: return window->id;
    case GWL_STYLE: return LONG_PTR(window->style);
    case GWL_EXSTYLE: return LONG_PTR(window->exStyle);
    case GWLP_USERDATA: return window->userData;
    case DWLP_MSGRESULT: return dialog ? dialog->msgResult : 0;
    case DWLP_DLGPROC: return dialog ? reinterpret_cast<LONG_PTR>(dialog->dialogProc) : 0;
    case DWLP_USER: return dialog ? dialog->dialogUser : 0;
    default: return 0;
    }
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr)
        return 0;
    LONG_PTR previous = GetWindowLongPtrA(hWnd, nIndex);
    DialogPart *dialog = PartOf<DialogPart>(window);
    switch (nIndex) {
    case GWLP_WNDPROC: window->proc = reinterpret_cast<WNDPROC>(dwNewLong); break;
    case GWLP_ID: window->id = int(dwNewLong); break;
    case GWLP_USERDATA: window->userData = dwNewLong; break;
    case DWLP_MSGRESULT: if (dialog) dialog->msgResult = dwNewLong; break;
    case DWLP_DLGPROC: if (dialog) dialog->dialogProc = reinterpret_cast<DLGPROC>(dwNewLong); break;
    case DWLP_USER: if (dialog) dialog->dialogUser = dwNewLong; break;
    default: return 0;
    }
    return previous;
}

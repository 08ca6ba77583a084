// Modal loops. While a box runs, its owner is disabled: it takes no click, key, close request or
// activation, and a click on it keeps the box active and beeps. When the box ends, the owner takes
// input again and is activated, with the focus on the control that had it before.
#include "modal.h"

#include "desktop_room.h"
#include "dialog.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace ntsim::user {
namespace {

struct ModalRun {
    HWND dialog = nullptr;
    HWND disabledOwner = nullptr; // the owner this run disabled, enabled again at its end
    HWND returnTo = nullptr;      // the window activated when the run ends
    HWND ownerFocus = nullptr;    // the owner's focused control when the run began
    QEventLoop *loop = nullptr;
    bool ended = false;
    INT_PTR result = -1; // the dialog's result, kept when its window goes
};

std::vector<ModalRun *> g_runs; // innermost last

ModalRun *RunOf(HWND dialog)
{
    for (ModalRun *run : g_runs)
        if (run->dialog == dialog)
            return run;
    return nullptr;
}

} // namespace

HWND InnermostModal()
{
    for (auto it = g_runs.rbegin(); it != g_runs.rend(); ++it)
        if (!(*it)->ended && FromHandle((*it)->dialog))
            return (*it)->dialog;
    return nullptr;
}

namespace {

HWND ActiveTopLevel()
{
    Window *active = FromWidget(QApplication::activeWindow());
    while (active && active->parent)
        active = active->parent;
    return ToHandle(active);
}

void Activate(HWND hwnd)
{
    Window *window = FromHandle(hwnd);
    if (window == nullptr || !window->widget || !window->widget->isVisible())
        return;
    window->widget->raise();
    window->widget->activateWindow();
}

// The top-level window of this process that a widget belongs to, when it is disabled.
Window *DisabledTopLevel(QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget == nullptr)
        return nullptr;
    Window *top = FromWidget(widget->window());
    return top != nullptr && top->parent == nullptr && top->disabled ? top : nullptr;
}

// A disabled top-level window takes no input, yet it looks as it did, as on the platform:
// disabling its Qt widget would grey out every control in it.
class DisabledWindowFilter : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Close:
            if (DisabledTopLevel(object) == nullptr)
                return false;
            // The desktop's close box and a click alike: the box that holds the input stays
            // active, and the user hears that the window is not taking it.
            MessageBeep(0);
            KeepModalActive();
            // A refused close is an ignored one; a click taken here goes to no widget beneath.
            event->setAccepted(event->type() != QEvent::Close);
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
            return DisabledTopLevel(object) != nullptr;
        case QEvent::WindowActivate:
            if (object->isWidgetType() && static_cast<QWidget *>(object)->isWindow() && DisabledTopLevel(object))
                KeepModalActive();
            return false;
        default:
            return false;
        }
    }

private:
    // Handed back to the loop: activation is still being delivered.
    static void KeepModalActive()
    {
        QTimer::singleShot(0, [] { Activate(InnermostModal()); });
    }
};

void InstallDisabledWindowFilter()
{
    static DisabledWindowFilter *filter = nullptr;
    if (filter == nullptr && QCoreApplication::instance()) {
        filter = new DisabledWindowFilter;
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

// The owner takes input again and becomes the active window before the box goes, so that the
// desktop never leaves the program without an active window; an unowned box gives the activation
// back to the window that had it.
void GiveInputBack(ModalRun &run)
{
    if (run.disabledOwner) {
        EnableWindow(run.disabledOwner, TRUE);
        run.disabledOwner = nullptr;
    }
    HWND back = run.returnTo;
    if (!IsWindow(back) || !IsWindowEnabled(back) || !IsWindowVisible(back))
        back = InnermostModal();
    if (back == run.dialog || back == nullptr)
        return;
    Activate(back);
    if (run.ownerFocus && IsWindow(run.ownerFocus) && GetParent(run.ownerFocus) == back)
        SetFocus(run.ownerFocus);
}

} // namespace

void EndModalLoop(HWND dialog)
{
    ModalRun *run = RunOf(dialog);
    if (run == nullptr || run->ended)
        return;
    run->ended = true;
    Window *window = FromHandle(dialog);
    if (DialogPart *part = PartOf<DialogPart>(window))
        run->result = part->endResult;
    if (window && window->widget)
        window->widget->hide();
    GiveInputBack(*run);
    run->loop->quit();
}

INT_PTR RunModalDialog(Window &dialog, LPARAM initParam)
{
    InstallDisabledWindowFilter();
    HWND hwnd = ToHandle(&dialog);
    ModalRun run;
    run.dialog = hwnd;
    run.returnTo = dialog.owner ? dialog.owner : ActiveTopLevel();
    if (dialog.owner && IsWindowEnabled(dialog.owner)) {
        HWND focus = GetFocus();
        run.ownerFocus = focus && GetParent(focus) == dialog.owner ? focus : nullptr;
        EnableWindow(dialog.owner, FALSE);
        run.disabledOwner = dialog.owner;
    }

    HWND firstTabStop = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    LRESULT setFocus = SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam);
    Window *window = FromHandle(hwnd);
    if (window && !PartOf<DialogPart>(window)->ended) {
        window->widget->show();
        window->widget->activateWindow();
        if (setFocus && firstTabStop && FromHandle(firstTabStop))
            SetFocus(firstTabStop);

        QEventLoop loop;
        run.loop = &loop;
        g_runs.push_back(&run);
        Observers &observers = TheObservers();
        if (observers.modalLoopStart)
            observers.modalLoopStart(hwnd);
        for (const auto &observer : std::vector(observers.modalLoops))
            observer(hwnd);
        loop.exec(QEventLoop::DialogExec);
        if (!run.ended) // the loop was left for the program's end, not for this box's
            EndModalLoop(hwnd);
        g_runs.erase(std::find(g_runs.begin(), g_runs.end(), &run));
    } else {
        GiveInputBack(run); // ended before it was shown
    }
    window = FromHandle(hwnd);
    INT_PTR result = window ? PartOf<DialogPart>(window)->endResult : run.result;
    if (window)
        DestroyWindow(hwnd);
    return result;
}

} // namespace ntsim::user

namespace ntsim::user {

void SetModalLoopStartHook(std::function<void(HWND)> hook)
{
    TheObservers().modalLoopStart = std::move(hook);
}

bool RunsModalLoop(HWND window)
{
    ModalRun *run = RunOf(window);
    return run != nullptr && !run->ended;
}

void AddModalLoopObserver(std::function<void(HWND)> observer)
{
    TheObservers().modalLoops.push_back(std::move(observer));
}

int BeepCount()
{
    return TheObservers().beeps;
}

} // namespace ntsim::user

extern "C" BOOL WINAPI MessageBeep(UINT)
{
    ++ntsim::user::TheObservers().beeps;
    QApplication::beep();
    return TRUE;
}

#include "modal.h"

#include <ntsim/window_test.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace ntsim::user {
namespace {

std::vector<HWND> g_modalStack;
std::deque<std::function<void(HWND)>> g_whenModal;

// A disabled top-level window takes no input, but it still looks as it did, as on the platform:
// disabling its Qt widget would grey out every control in it.
class DisabledWindowFilter : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
            break;
        default:
            return false;
        }
        auto *widget = qobject_cast<QWidget *>(object);
        if (widget == nullptr)
            return false;
        Window *top = FromWidget(widget->window());
        return top != nullptr && top->parent == nullptr && top->disabled;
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

} // namespace

INT_PTR RunModalDialog(Window &dialog, LPARAM initParam)
{
    InstallDisabledWindowFilter();
    HWND hwnd = ToHandle(&dialog);
    if (dialog.owner && IsWindowEnabled(dialog.owner)) {
        EnableWindow(dialog.owner, FALSE);
        dialog.disabledOwner = dialog.owner;
    }

    HWND firstTabStop = nullptr;
    for (Window *child : dialog.children)
        if (child->widget && child->widget->focusPolicy() & Qt::TabFocus && !child->disabled) {
            firstTabStop = ToHandle(child);
            break;
        }
    LRESULT setFocus = SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam);
    Window *window = FromHandle(hwnd);
    if (window && !window->ended) {
        window->widget->show();
        window->widget->activateWindow();
        if (setFocus && firstTabStop && FromHandle(firstTabStop))
            SetFocus(firstTabStop);

        QEventLoop loop;
        window->modalLoop = &loop;
        g_modalStack.push_back(hwnd);
        if (!g_whenModal.empty()) {
            auto action = std::move(g_whenModal.front());
            g_whenModal.pop_front();
            QTimer::singleShot(0, [action, hwnd] { action(hwnd); });
        }
        loop.exec(QEventLoop::DialogExec);
        g_modalStack.erase(std::find(g_modalStack.begin(), g_modalStack.end(), hwnd));
        if ((window = FromHandle(hwnd)))
            window->modalLoop = nullptr;
    }
    INT_PTR result = window ? window->endResult : -1;
    if (window && window->disabledOwner) {
        EnableWindow(window->disabledOwner, TRUE);
        window->disabledOwner = nullptr;
    }
    if (window)
        DestroyWindow(hwnd);
    return result;
}

} // namespace ntsim::user

namespace ntsim::test {

HWND ActiveModal()
{
    using namespace ntsim::user;
    for (auto it = g_modalStack.rbegin(); it != g_modalStack.rend(); ++it)
        if (Window *window = FromHandle(*it); window && !window->ended)
            return *it;
    return nullptr;
}

void WhenModal(std::function<void(HWND)> action)
{
    ntsim::user::g_whenModal.push_back(std::move(action));
}

} // namespace ntsim::test

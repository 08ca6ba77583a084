// Windows destroyed from outside the program: another X client (`xdotool windowclose`, a window
// manager's kill) may destroy a top-level window that Qt still thinks it has. The window then
// goes as DestroyWindow makes it go, so that a modal dialog ends, as if it was closed, and the
// program with it, instead of running on with no window.
#include "outside_destruction.h"

#include "dialog.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <set>

namespace ntsim::user {
namespace {

// The ids of our windows that were destroyed from outside: Qt's own destruction of them later
// fails, which is expected and no error to report.
std::set<uint32_t> g_destroyedIds;

void WindowGone(uint32_t id)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->internalWinId() != id)
            continue;
        Window *window = FromWidget(widget);
        if (window == nullptr || window->parent != nullptr)
            return;
        if (DialogPart *dialog = PartOf<DialogPart>(window); dialog && !dialog->ended)
            dialog->endResult = IDCANCEL;
        DestroyWindow(ToHandle(window));
        return;
    }
}

class DestructionWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7F;
        if (kind == 0) {
            auto *error = static_cast<const xcb_generic_error_t *>(message);
            return error->error_code == XCB_WINDOW && g_destroyedIds.count(error->resource_id);
        }
        if (kind != XCB_DESTROY_NOTIFY)
            return false;
        const uint32_t id = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        if (!IsOurLiveWindow(id))
            return false;
        g_destroyedIds.insert(id);
        // Not from inside the X event handling: destroying a window sends its messages.
        QTimer::singleShot(0, [id] { WindowGone(id); });
        return false;
    }

private:
    static bool IsOurLiveWindow(uint32_t id)
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->internalWinId() == id)
                return FromWidget(widget) != nullptr;
        return false;
    }
};

} // namespace

void WatchForOutsideDestruction()
{
    static DestructionWatch *watch = nullptr;
    if (watch != nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    watch = new DestructionWatch;
    QCoreApplication::instance()->installNativeEventFilter(watch);
}

} // namespace ntsim::user

// The system menu's Move: until it ends, the arrow keys move the window (Ctrl for single pixels)
// and so does the mouse; Enter or a click leaves it where it is, Escape puts it back.
#include "window_move.h"

#include "window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <optional>

namespace ntsim::user {
namespace {

constexpr int kKeyStep = 8;

class WindowMove : public QObject {
public:
    WindowMove(QWidget *window) : window_(window), start_(window->pos())
    {
        qApp->installEventFilter(this);
        window_->grabKeyboard();
        window_->grabMouse();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!window_) {
            End(false);
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
            Key(*static_cast<QKeyEvent *>(event));
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            if (cursor_)
                window_->move(window_->pos() + at - *cursor_);
            cursor_ = at;
            return true;
        }
        case QEvent::MouseButtonPress:
            End(true);
            return true;
        default:
            return false;
        }
    }

private:
    void Key(const QKeyEvent &key)
    {
        const int step = key.modifiers() & Qt::ControlModifier ? 1 : kKeyStep;
        switch (key.key()) {
        case Qt::Key_Left: window_->move(window_->pos() - QPoint(step, 0)); break;
        case Qt::Key_Right: window_->move(window_->pos() + QPoint(step, 0)); break;
        case Qt::Key_Up: window_->move(window_->pos() - QPoint(0, step)); break;
        case Qt::Key_Down: window_->move(window_->pos() + QPoint(0, step)); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: End(true); break;
        case Qt::Key_Escape: End(false); break;
        default: break;
        }
    }

    void End(bool keep)
    {
        qApp->removeEventFilter(this);
        if (window_) {
            if (!keep)
                window_->move(start_);
            window_->releaseKeyboard();
            window_->releaseMouse();
        }
        deleteLater();
    }

    QPointer<QWidget> window_;
    QPoint start_;
    std::optional<QPoint> cursor_;
};

} // namespace

void StartWindowMove(HWND hwnd)
{
    Window *window = FromHandle(hwnd);
    if (window == nullptr || window->parent != nullptr || !window->widget)
        return;
    new WindowMove(window->widget);
}

} // namespace ntsim::user

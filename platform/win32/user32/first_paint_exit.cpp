#include "first_paint_exit.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace ntsim::user {
namespace {

class ExitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!armed_ || event->type() != QEvent::Paint || !watched->isWidgetType() ||
            !static_cast<QWidget *>(watched)->isWindow())
            return false;
        armed_ = false;
        // Once the window and all its controls are painted and on the screen: the paint that
        // began here finishes before queued calls run.
        // Ends at once, as a stopwatch stops, with no teardown of its own to measure; what must
        // not be lost (the debug log) is written out by its quick-exit handler.
        QTimer::singleShot(0, [] {
            fflush(nullptr);
            quick_exit(0);
        });
        return false;
    }

private:
    bool armed_ = true;
};

} // namespace

void ArmExitAfterFirstPaint()
{
    const char *wanted = getenv("NTSIM_EXIT_AFTER_FIRST_PAINT");
    if (wanted == nullptr || *wanted == '\0' || QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::instance()->installEventFilter(new ExitAfterFirstPaint(QCoreApplication::instance()));
}

} // namespace ntsim::user

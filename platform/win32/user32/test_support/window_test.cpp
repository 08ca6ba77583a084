// Support for tests that drive windows through Qt's event path.
#include <ntsim/window_test.h>

#include <ntsim/desktop.h>

#include "../automation.h"
#include "../box_answers.h"
#include "../input_events.h"
#include "../messages.h"
#include "../window.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace ntsim::user;

namespace ntsim::test {
namespace {

QString PlainMenuText(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

} // namespace

QApplication &Desktop()
{
    static QApplication *application = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "test";
        static char *argv[] = {name, nullptr};
        auto *created = new QApplication(argc, argv);
        ConfigureDesktop();
        // The test answers the boxes that its windows raise.
        user::AnswerOffscreenBoxesInProcess(true);
        return created;
    }();
    return *application;
}

QWidget *WidgetOf(HWND hwnd)
{
    Window *window = FromHandle(hwnd);
    return window ? window->widget.data() : nullptr;
}

HWND WindowOf(const QWidget *widget)
{
    Window *window = FromWidget(widget);
    return window ? ToHandle(window) : nullptr;
}

bool ClickAt(HWND hwnd, QPoint client, Qt::MouseButton button)
{
    return user::ClickAt(hwnd, client, button);
}

bool MoveMouse(HWND hwnd, QPoint client)
{
    QWidget *widget = WidgetOf(hwnd);
    if (widget == nullptr || widget->window()->windowHandle() == nullptr)
        return false;
    QWidget *top = widget->window();
    const QPoint local = widget->mapTo(top, client);
    QMouseEvent move(QEvent::MouseMove, local, top->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top->windowHandle(), &move);
    return true;
}

bool ClickControl(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    QWidget *widget = WidgetOf(control);
    QWidget *dialogWidget = WidgetOf(dialog);
    if (widget == nullptr || dialogWidget == nullptr)
        return false;
    return ClickAt(dialog, widget->mapTo(dialogWidget, widget->rect().center()));
}

bool PressKey(HWND hwnd, int key, Qt::KeyboardModifiers modifiers)
{
    return user::PressKey(hwnd, key, modifiers);
}

bool TypeKey(int key, Qt::KeyboardModifiers modifiers)
{
    QCoreApplication::processEvents();
    const bool typed = SendKey(QGuiApplication::focusWindow(), key, modifiers);
    QCoreApplication::processEvents();
    return typed;
}

HWND FocusWindow()
{
    QCoreApplication::processEvents();
    QWindow *focus = QGuiApplication::focusWindow();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == focus)
            return WindowOf(widget);
    return nullptr;
}

QImage Grab(HWND hwnd)
{
    QWidget *widget = WidgetOf(hwnd);
    return widget ? widget->grab().toImage() : QImage();
}

bool WaitExposed(HWND hwnd, int timeoutMs)
{
    QWidget *widget = WidgetOf(hwnd);
    if (widget == nullptr)
        return false;
    widget->show();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!(widget->windowHandle() && widget->windowHandle()->isExposed())) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool ChooseSystemMenuItem(const char *text)
{
    QMenu *menu = OpenSystemMenu();
    if (menu == nullptr)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || PlainMenuText(action->text()) != PlainMenuText(QString::fromUtf8(text)))
            continue;
        QPoint centre = menu->actionGeometry(action).center();
        const bool clicked = SendClick(menu->windowHandle(), centre, menu->mapToGlobal(centre), Qt::LeftButton);
        QCoreApplication::processEvents(); // the command it sends
        return clicked;
    }
    return false;
}

Automated Automate(const QJsonObject &request)
{
    QCoreApplication::processEvents();
    auto answer = std::make_shared<std::optional<Automated>>();
    user::automation::Serve(request, [answer](user::automation::Answer given) {
        *answer = Automated{given.error, given.result, given.data};
    });
    QElapsedTimer elapsed;
    elapsed.start();
    while (!*answer && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return answer->value_or(Automated{"no answer within 10 s", {}, {}});
}

MessageLog::MessageLog()
{
    SetMessageObserver([this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        messages_.push_back({hwnd, msg, wParam, lParam});
    });
}

MessageLog::~MessageLog()
{
    SetMessageObserver({});
}

std::vector<Message> MessageLog::Of(HWND hwnd, UINT msg) const
{
    std::vector<Message> found;
    for (const Message &message : messages_)
        if (message.hwnd == hwnd && message.msg == msg)
            found.push_back(message);
    return found;
}

} // namespace ntsim::test

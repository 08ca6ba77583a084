#include "input_events.h"

#include "window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <sstream>

namespace ntsim::user {

bool SendClick(QWindow *target, QPoint local, QPoint global, Qt::MouseButton button)
{
    if (target == nullptr)
        return false;
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

bool SendKey(QWindow *target, int key, Qt::KeyboardModifiers modifiers)
{
    if (target == nullptr)
        return false;
    // The text a keyboard gives with the key: menus find their mnemonics by it.
    QString text;
    if (key == Qt::Key_Space)
        text = QStringLiteral(" ");
    else if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        text = (modifiers & Qt::ShiftModifier) ? QChar(key) : QChar(key).toLower();
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        text.clear();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

void RequestActivation(HWND hwnd)
{
    Window *window = FromHandle(hwnd);
    if (window == nullptr || !window->widget)
        return;
    QWidget *top = window->widget->window();
    if (top->windowHandle() && !top->isActiveWindow()) {
        top->windowHandle()->requestActivate();
        QCoreApplication::processEvents();
    }
}

bool ClickAt(HWND hwnd, QPoint client, Qt::MouseButton button)
{
    Window *window = FromHandle(hwnd);
    if (window == nullptr || !window->widget)
        return false;
    RequestActivation(hwnd);
    if ((window = FromHandle(hwnd)) == nullptr || !window->widget)
        return false;
    QWidget *widget = window->widget;
    QWidget *top = widget->window();
    QPoint local = widget->mapTo(top, client);
    return SendClick(top->windowHandle(), local, top->mapToGlobal(local), button);
}

bool PressKey(HWND hwnd, int key, Qt::KeyboardModifiers modifiers)
{
    Window *window = FromHandle(hwnd);
    QWidget *widget = window ? window->widget.data() : nullptr;
    return SendKey(widget ? widget->window()->windowHandle() : nullptr, key, modifiers);
}

namespace {

struct KeyName {
    const char *name;
    int key;
};

constexpr KeyName kKeyNames[] = {
    {"Tab", Qt::Key_Tab},         {"Enter", Qt::Key_Return},   {"Return", Qt::Key_Return},
    {"Escape", Qt::Key_Escape},   {"Esc", Qt::Key_Escape},     {"Space", Qt::Key_Space},
    {"Up", Qt::Key_Up},           {"Down", Qt::Key_Down},      {"Left", Qt::Key_Left},
    {"Right", Qt::Key_Right},     {"Home", Qt::Key_Home},      {"End", Qt::Key_End},
    {"PageUp", Qt::Key_PageUp},   {"PageDown", Qt::Key_PageDown}, {"Backspace", Qt::Key_Backspace},
    {"Delete", Qt::Key_Delete},   {"Insert", Qt::Key_Insert},
};

std::optional<int> KeyOfName(const QString &name)
{
    for (const KeyName &known : kKeyNames)
        if (name.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
            return known.key;
    if (name.size() == 1 && name[0].isLetterOrNumber() && name[0].unicode() < 128)
        return int(name[0].toUpper().unicode());
    bool number = false;
    if (name.size() >= 2 && name[0].toUpper() == QLatin1Char('F')) {
        const int function = name.mid(1).toInt(&number);
        if (number && function >= 1 && function <= 12)
            return Qt::Key_F1 + function - 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<KeyStroke>> ParseKeys(const std::string &keys, std::string &error)
{
    std::vector<KeyStroke> strokes;
    std::istringstream words(keys);
    std::string word;
    while (words >> word) {
        const QStringList parts = QString::fromStdString(word).split(QLatin1Char('+'));
        KeyStroke stroke{0, Qt::NoModifier};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString &part = parts[i];
            if (i + 1 < parts.size()) {
                if (part.compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0)
                    stroke.modifiers |= Qt::AltModifier;
                else if (part.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0)
                    stroke.modifiers |= Qt::ShiftModifier;
                else if (part.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0)
                    stroke.modifiers |= Qt::ControlModifier;
                else {
                    error = "\"" + word + "\" holds \"" + part.toStdString() + "\", which is no modifier (Alt, Shift, Ctrl)";
                    return std::nullopt;
                }
                continue;
            }
            std::optional<int> key = KeyOfName(part);
            if (!key) {
                error = "\"" + word + "\" names no key this platform knows (Tab, Enter, Escape, Space, Up, F1, a letter, ...)";
                return std::nullopt;
            }
            stroke.key = *key;
        }
        strokes.push_back(stroke);
    }
    if (strokes.empty()) {
        error = "no keys given";
        return std::nullopt;
    }
    return strokes;
}

} // namespace ntsim::user

/*
 * Turns the names in a request into windows and controls, and describes those as JSON. A window is
 * found first and a control then among its children; when either search fails it returns null and
 * leaves a message that repeats the name asked for. Descriptions are read at the time of the call,
 * partly from the Window structure and partly through Win32 calls and messages, so they need live
 * windows. Refusal only reports why input would not be taken; it blocks nothing.
 */
#include "automation_find.h"

#include "dialog.h"
#include "dialog_units.h"
#include "modal.h"
#include "window_class.h"

#include <QJsonArray>
#include <QWidget>

#include <cmath>

namespace ntsim::user::automation {
namespace {

QString Quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Prefers a visible window without an owner, then any without an owner, then simply the first;
// null when there are none. "Oldest" rests on the order in which TopLevelWindows lists them.
Window *MainWindow()
{
    const std::vector<Window *> windows = TopLevelWindows();
    for (Window *window : windows)
        if (window->owner == nullptr && window->widget && window->widget->isVisible())
            return window;
    for (Window *window : windows)
        if (window->owner == nullptr)
            return window;
    return windows.empty() ? nullptr : windows.front();
}

QJsonObject Rect(const QRect &rect)
{
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int Round(double value) { return int(std::lround(value)); }

// A control that was moved since its template placed it: its place in dialog units, rounded.
QRect ToDialogUnits(const QRect &pixels)
{
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. With a base width of 6, 75 pixels would be 75 * 4 / 6 = 50 units.
    auto x = [](int v) { return Round(v * 4.0 / kBaseUnitX); };
    auto y = [](int v) { return Round(v * 8.0 / kBaseUnitY); };
    return QRect(x(pixels.x()), y(pixels.y()), x(pixels.width()), y(pixels.height()));
}

// A class other than Button and Static is its own kind, and a window without a class gives an
// empty string. The names are also compared in the functions below, so a changed name must change
// there too.
QString KindOf(const Window &control)
{
    const QString name = QLatin1String(control.windowClass ? control.windowClass->name : "");
    if (name == QLatin1String("Button")) {
        switch (control.style & BS_TYPEMASK) {
        case BS_RADIOBUTTON: return QStringLiteral("radio button");
        case BS_GROUPBOX: return QStringLiteral("group box");
        default: return QStringLiteral("push button");
        }
    }
    if (name == QLatin1String("Static"))
        return (control.style & SS_TYPEMASK) == SS_ICON ? QStringLiteral("icon") : QStringLiteral("static text");
    return name;
}

bool IsMessageBox(const Window &window)
{
    const DialogPart *dialog = PartOf<DialogPart>(&window);
    return dialog != nullptr && dialog->messageBox;
}

} // namespace

QString WithoutPrefixes(const QString &text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the mark and keeps what follows: "&Yes" gives "Yes" and "A && B" gives "A & B". A
        // lone mark at the very end stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

QString Title(const Window &window) { return QString::fromStdString(window.text); }

QString HandleText(const Window *window)
{
    // The "0x" lets FindWindow read the text back as a hexadecimal number.
    return window ? QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(window->handle), 16) : QString();
}

Window *FindWindow(const QString &name, std::string &error)
{
    if (name.isEmpty()) {
        if (Window *modal = FromHandle(InnermostModal()))
            return modal;
        if (Window *main = MainWindow())
            return main;
        error = "the program has no windows";
        return nullptr;
    }
    bool isNumber = false;
    // Base 0 takes the base from the prefix, so "0x10010" and "65552" are the same handle. A
    // number that fits no top-level window is still tried as a title below.
    const quintptr value = name.toULongLong(&isNumber, 0);
    if (isNumber)
        if (Window *window = FromHandle(reinterpret_cast<HWND>(value)); window && window->parent == nullptr)
            return window;
    // The newest window of that title: a box that is open over an older one of the same name.
    const std::vector<Window *> windows = TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (Title(**it) == name)
            return *it;
    // The message lists the titles that do exist, so that the caller can correct the name.
    QStringList titles;
    for (Window *window : windows)
        titles << Quoted(Title(*window));
    error = (isNumber ? "no window with the handle " + name.toStdString() : "no window titled " + Quoted(name).toStdString()) +
            (titles.isEmpty() ? " (the program has none)" : " (the program has " + titles.join(QStringLiteral(", ")).toStdString() + ")");
    return nullptr;
}

Window *FindControl(const Window &window, const QString &name, std::string &error)
{
    bool isNumber = false;
    const int id = name.toInt(&isNumber, 0);
    for (Window *control : window.children) {
        // A name that reads as a number is compared with IDs only, not with texts. Otherwise marks
        // are dropped on both sides, so "OK" finds "&OK".
        if (isNumber ? control->id == id : WithoutPrefixes(Title(*control)) == WithoutPrefixes(name))
            return control;
    }
    error = "no control " + (isNumber ? name : Quoted(name)).toStdString() + " in the window " +
            Quoted(Title(window)).toStdString();
    return nullptr;
}

QJsonObject DescribeControl(const Window &control)
{
    const HWND hwnd = control.handle;
    const bool isButton = KindOf(control) == QLatin1String("push button") || KindOf(control) == QLatin1String("radio button");
    QRect pixels = control.widget ? control.widget->geometry() : QRect();
    const QRect templated = control.dialogUnits;
    // Pixels are rounded, so converting them back could miss the template's numbers by one. While
    // the control still lies where its template puts it, the template's own units are given.
    const QRect units = pixels == DialogRectToPixels(templated.x(), templated.y(), templated.width(), templated.height())
                            ? templated
                            : ToDialogUnits(pixels);
    QJsonObject described{
        {"handle", HandleText(&control)},
        {"id", control.id},
        {"class", QLatin1String(control.windowClass ? control.windowClass->name : "")},
        {"kind", KindOf(control)},
        {"text", Title(control)},
        {"enabled", IsWindowEnabled(hwnd) != FALSE},
        {"visible", IsWindowVisible(hwnd) != FALSE},
        {"focused", GetFocus() == hwnd},
        {"dialogUnits", Rect(units)},
        {"pixels", Rect(pixels)},
    };
    if (isButton)
        described["checked"] = SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (KindOf(control) == QLatin1String("push button")) {
        // The dialog returns DC_HASDEFID in the high word and the default button's ID in the low
        // one. Without a parent the 0 fails the first test.
        const LRESULT defaultId = control.parent ? SendMessageA(control.parent->handle, DM_GETDEFID, 0, 0) : 0;
        described["default"] = HIWORD(defaultId) == DC_HASDEFID && LOWORD(defaultId) == control.id;
        if (control.style & BS_ICON)
            described["image"] = QStringLiteral("icon");
    }
    return described;
}

QJsonObject DescribeWindow(const Window &window)
{
    const bool box = IsMessageBox(window);
    QJsonObject described{
        {"handle", HandleText(&window)},
        {"title", Title(window)},
        {"class", QLatin1String(window.windowClass ? window.windowClass->name : "")},
        {"kind", box ? QStringLiteral("message box") : QStringLiteral("dialog")},
        {"modal", RunsModalLoop(window.handle)},
        {"enabled", !window.disabled},
        {"visible", window.widget && window.widget->isVisible()},
    };
    if (window.owner)
        described["owner"] = HandleText(FromHandle(window.owner));
    if (box) {
        QJsonArray buttons;
        // Icons are passed over, and of several static texts the last one is kept.
        for (const Window *control : window.children) {
            if (KindOf(*control) == QLatin1String("push button"))
                buttons.append(WithoutPrefixes(Title(*control)));
            else if (KindOf(*control) == QLatin1String("static text"))
                described["text"] = Title(*control);
        }
        described["buttons"] = buttons;
    }
    return described;
}

// The window is judged before the control, since a disabled window takes no input for any of its
// controls. Hidden controls are not covered: Click tests for them itself.
std::string Refusal(const Window &window, const Window *control)
{
    if (window.disabled) {
        Window *modal = FromHandle(InnermostModal());
        if (modal && modal != &window)
            return "the window " + Quoted(Title(window)).toStdString() + " takes no input while " +
                   Quoted(Title(*modal)).toStdString() + " is open over it";
        return "the window " + Quoted(Title(window)).toStdString() + " is disabled";
    }
    // An ID of -1 singles out no control, so the text stands in for it.
    if (control && control->disabled)
        return "the control " + (control->id != -1 ? std::to_string(control->id) : Quoted(Title(*control)).toStdString()) +
               " is disabled";
    return {};
}

} // namespace ntsim::user::automation

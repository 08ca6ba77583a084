// Finding the windows and controls that the outside names, and describing them.
#pragma once

#include "window.h"

#include <QJsonObject>
#include <QString>

#include <string>

namespace ntsim::user::automation {

// The window that `name` names: a handle ("0x10010" or its decimal) or a title. An empty name
// names the window that takes input: the innermost modal dialog or box while one runs, else the
// main window (the oldest visible one that nobody owns). Null with `error` set.
Window *FindWindow(const QString &name, std::string &error);
// The window's control that `name` names: its ID, or its text (prefix marks aside), the first in
// tab order. Null with `error` set.
Window *FindControl(const Window &window, const QString &name, std::string &error);

// Text with its '&' prefix marks taken out as the platform shows them ("&&" is an ampersand).
QString WithoutPrefixes(const QString &text);
QString Title(const Window &window);
QString HandleText(const Window *window);

QJsonObject DescribeWindow(const Window &window);
QJsonObject DescribeControl(const Window &control);

// Why input to the control (or to the window itself, when `control` is null) is refused, as a
// person would meet it; empty when it is taken.
std::string Refusal(const Window &window, const Window *control);

} // namespace ntsim::user::automation

// Window classes: each is one row of the class table (window_class.cpp) and one file that
// defines the row: its name, its window procedure, how its widget is made from a template's item
// and finished, and how its text is shown.
#pragma once

#include "dialog_template.h"
#include "window.h"

#include <string>

class QWidget;

namespace ntsim::user {

struct WindowClass {
    const char *name;  // as GetClassName gives it, and as templates name it (any letter case)
    uint16_t ordinal;  // as templates name it by number; 0 for none
    WNDPROC proc;
    // Makes the registered control's part and widget, a child of `parent`; null with `error` for a
    // style it does not provide.
    QWidget *(*makeWidget)(Window &control, const DialogItem &item, QWidget *parent, std::string &error);
    // Finishes the control once its widget is its own (may be null).
    void (*created)(Window &control, const DialogItem &item);
    // Shows the window's text on its widget.
    void (*showText)(Window &window);
};

// The class a template's item names, or null.
const WindowClass *FindWindowClass(const NameOrOrdinal &name);

// Shows the window's text on its widget as its class does.
void ShowText(Window &window);

} // namespace ntsim::user

// The controls that dialog templates create, whatever their class: the part every control has
// (its place, stacking, text, enabling and visibility); what is the class's own is its file's
// (button.cpp, static_control.cpp, one row each in the class table).
#include "controls.h"

#include "dialog_units.h"
#include "window_class.h"

namespace ntsim::user {

Window *CreateControl(Window &dialog, const DialogItem &item, std::string &error)
{
    const WindowClass *windowClass = FindWindowClass(item.windowClass);
    if (windowClass == nullptr || windowClass->makeWidget == nullptr) {
        error = "control class is not supported";
        return nullptr;
    }
    auto made = std::make_unique<Window>();
    made->windowClass = windowClass;
    made->proc = windowClass->proc;
    made->parent = &dialog;
    made->instance = dialog.instance;
    made->id = int16_t(item.id) == -1 ? -1 : item.id;
    made->style = item.style;
    made->exStyle = item.exStyle;
    if (!item.text.isOrdinal)
        made->text = QString::fromStdU16String(item.text.name).toStdString();
    Window *control = RegisterWindow(std::move(made));

    QWidget *widget = windowClass->makeWidget(*control, item, dialog.widget, error);
    if (widget == nullptr) {
        UnregisterWindow(control);
        return nullptr;
    }
    AttachWidget(*control, widget);
    control->dialogUnits = QRect(item.x, item.y, item.cx, item.cy);
    widget->setGeometry(DialogRectToPixels(item.x, item.y, item.cx, item.cy));
    // Controls are stacked in template order with the first on top, as the platform does.
    widget->lower();
    if (windowClass->created)
        windowClass->created(*control, item);
    ShowText(*control);
    if (item.style & WS_DISABLED) {
        control->disabled = true;
        widget->setEnabled(false);
    }
    widget->setVisible((item.style & WS_VISIBLE) != 0);
    dialog.children.push_back(control);
    return control;
}

} // namespace ntsim::user

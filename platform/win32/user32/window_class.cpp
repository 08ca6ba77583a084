// The class table: a new control is a file that defines its class and a row here.
#include "window_class.h"

#include <cctype>
#include <cstring>

namespace ntsim::user {

extern const WindowClass kDialogWindowClass; // dialog.cpp
extern const WindowClass kButtonWindowClass; // button.cpp
extern const WindowClass kStaticWindowClass; // static_control.cpp

namespace {

const WindowClass *const kWindowClasses[] = {
    &kDialogWindowClass,
    &kButtonWindowClass,
    &kStaticWindowClass,
};

bool SameName(const std::u16string &named, const char *name)
{
    if (named.size() != std::strlen(name))
        return false;
    for (size_t i = 0; i < named.size(); ++i)
        if (named[i] > 0x7F || std::toupper(int(named[i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

const WindowClass *FindWindowClass(const NameOrOrdinal &name)
{
    for (const WindowClass *windowClass : kWindowClasses)
        if (name.isOrdinal ? windowClass->ordinal != 0 && name.ordinal == windowClass->ordinal
                           : SameName(name.name, windowClass->name))
            return windowClass;
    return nullptr;
}

void ShowText(Window &window)
{
    if (window.widget && window.windowClass && window.windowClass->showText)
        window.windowClass->showText(window);
}

} // namespace ntsim::user

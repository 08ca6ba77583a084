// Whether there is a display for a window: the environment names one (DISPLAY, WAYLAND_DISPLAY,
// or a Qt platform of its own in QT_QPA_PLATFORM). Asked before Qt starts, so that a program
// without one says so in one line instead of Qt's abort.
#pragma once

#include <cstdlib>
#include <string>

namespace ntsim {

// The setting that names the display, as "NAME=value", QT_QPA_PLATFORM before DISPLAY before
// WAYLAND_DISPLAY; empty when none does.
inline std::string DisplaySetting()
{
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return std::string(variable) + "=" + value;
    }
    return {};
}

// What a program without a display tells the person to do.
inline constexpr const char kNameADisplay[] = "set DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM";

} // namespace ntsim

// The colours of the display elements: the platform's classic scheme, the one place they are
// written. The desktop's palette is made from them, so that edges, grey text and selections
// look as they do on the platform.
#include "system_colors.h"

#include <array>

namespace ntsim::user {
namespace {

constexpr std::array<COLORREF, COLOR_INFOBK + 1> kClassicScheme = {
    RGB(0xC0, 0xC0, 0xC0), // COLOR_SCROLLBAR
    RGB(0x00, 0x80, 0x80), // COLOR_BACKGROUND: the teal desktop
    RGB(0x00, 0x00, 0x80), // COLOR_ACTIVECAPTION
    RGB(0x80, 0x80, 0x80), // COLOR_INACTIVECAPTION
    RGB(0xC0, 0xC0, 0xC0), // COLOR_MENU
    RGB(0xFF, 0xFF, 0xFF), // COLOR_WINDOW
    RGB(0x00, 0x00, 0x00), // COLOR_WINDOWFRAME
    RGB(0x00, 0x00, 0x00), // COLOR_MENUTEXT
    RGB(0x00, 0x00, 0x00), // COLOR_WINDOWTEXT
    RGB(0xFF, 0xFF, 0xFF), // COLOR_CAPTIONTEXT
    RGB(0xC0, 0xC0, 0xC0), // COLOR_ACTIVEBORDER
    RGB(0xC0, 0xC0, 0xC0), // COLOR_INACTIVEBORDER
    RGB(0x80, 0x80, 0x80), // COLOR_APPWORKSPACE
    RGB(0x00, 0x00, 0x80), // COLOR_HIGHLIGHT
    RGB(0xFF, 0xFF, 0xFF), // COLOR_HIGHLIGHTTEXT
    RGB(0xC0, 0xC0, 0xC0), // COLOR_BTNFACE
    RGB(0x80, 0x80, 0x80), // COLOR_BTNSHADOW
    RGB(0x80, 0x80, 0x80), // COLOR_GRAYTEXT
    RGB(0x00, 0x00, 0x00), // COLOR_BTNTEXT
    RGB(0xC0, 0xC0, 0xC0), // COLOR_INACTIVECAPTIONTEXT
    RGB(0xFF, 0xFF, 0xFF), // COLOR_BTNHIGHLIGHT
    RGB(0x00, 0x00, 0x00), // COLOR_3DDKSHADOW
    RGB(0xC0, 0xC0, 0xC0), // COLOR_3DLIGHT
    RGB(0x00, 0x00, 0x00), // COLOR_INFOTEXT
    RGB(0xFF, 0xFF, 0xE1), // COLOR_INFOBK
};

} // namespace

QColor SystemColour(int index)
{
    const COLORREF colour = GetSysColor(index);
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

QPalette ClassicPalette()
{
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, SystemColour(COLOR_BTNFACE));
        palette.setColor(group, QPalette::Button, SystemColour(COLOR_BTNFACE));
        palette.setColor(group, QPalette::Base, SystemColour(disabled ? COLOR_BTNFACE : COLOR_WINDOW));
        palette.setColor(group, QPalette::AlternateBase, SystemColour(COLOR_BTNFACE));
        // A raised edge: highlight and dark shadow outside, light and shadow inside.
        palette.setColor(group, QPalette::Light, SystemColour(COLOR_BTNHIGHLIGHT));
        palette.setColor(group, QPalette::Midlight, SystemColour(COLOR_3DLIGHT));
        palette.setColor(group, QPalette::Mid, SystemColour(COLOR_BTNSHADOW));
        palette.setColor(group, QPalette::Dark, SystemColour(COLOR_BTNSHADOW));
        palette.setColor(group, QPalette::Shadow, SystemColour(COLOR_3DDKSHADOW));
        for (QPalette::ColorRole text : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(group, text, SystemColour(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
        palette.setColor(group, QPalette::BrightText, SystemColour(COLOR_BTNHIGHLIGHT));
        palette.setColor(group, QPalette::Highlight, SystemColour(COLOR_HIGHLIGHT));
        palette.setColor(group, QPalette::HighlightedText, SystemColour(COLOR_HIGHLIGHTTEXT));
        palette.setColor(group, QPalette::ToolTipBase, SystemColour(COLOR_INFOBK));
        palette.setColor(group, QPalette::ToolTipText, SystemColour(COLOR_INFOTEXT));
    }
    return palette;
}

} // namespace ntsim::user

extern "C" DWORD WINAPI GetSysColor(int nIndex)
{
    using ntsim::user::kClassicScheme;
    return nIndex >= 0 && size_t(nIndex) < kClassicScheme.size() ? kClassicScheme[size_t(nIndex)] : 0;
}

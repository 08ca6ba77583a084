#include "message_box_dialog.h"

#include "box_answers.h"
#include "dialog.h"
#include "dialog_units.h"
#include "host_windows.h"
#include "message_box_type.h"
#include "modal.h"

#include <ntsim/desktop.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace ntsim::user {
namespace {

INT_PTR CALLBACK MessageBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        MessageBeep(UINT(lParam) & MB_ICONMASK);
        return TRUE;
    case WM_COMMAND: {
        const UINT type = UINT(GetWindowLongPtrA(hwnd, DWLP_USER));
        int id = LOWORD(wParam);
        // Escape and the close box come as Cancel: a box without one answers with its only
        // button, or stays.
        if (id == IDCANCEL)
            id = MessageBoxEscape(type);
        for (const MessageBoxButton &button : MessageBoxButtons(type))
            if (button.id == id) {
                EndDialog(hwnd, id);
                return TRUE;
            }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

DialogItem Item(uint16_t windowClass, uint32_t style, int x, int y, int cx, int cy, int id, const std::u16string &text)
{
    DialogItem item;
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = int16_t(x);
    item.y = int16_t(y);
    item.cx = int16_t(cx);
    item.cy = int16_t(cy);
    item.id = uint16_t(id);
    item.windowClass = {true, windowClass, {}};
    item.text = {false, 0, text};
    return item;
}

// The box's layout in dialog units: the icon at the left, the text beside it wrapped to at most
// half the screen, and the buttons in a row centred below, the default one first in tab order
// only by its frame.
DialogTemplate MessageBoxTemplate(const MessageBoxCall &call, bool owned)
{
    const int margin = 7, buttonWidth = 50, buttonHeight = 14, buttonGap = 4, gap = 7;
    QScreen *screen = QGuiApplication::primaryScreen();
    const int maxTextPixels = screen ? screen->availableGeometry().width() / 2 : 400;
    QFontMetrics metrics(ntsim::DialogFont());
    QRect text = metrics.boundingRect(QRect(0, 0, maxTextPixels, 100000), Qt::TextWordWrap,
                                      QString::fromStdString(call.text));
    LPCSTR icon = MessageBoxIcon(call.type);
    const int iconWidth = icon ? PixelsToDialogX(GetSystemMetrics(SM_CXICON)) : 0;
    const int iconHeight = icon ? PixelsToDialogY(GetSystemMetrics(SM_CYICON)) : 0;
    const int textLeft = margin + (icon ? iconWidth + margin : 0);
    const int textWidth = PixelsToDialogX(text.width()) + 1;
    const int textHeight = std::max(PixelsToDialogY(text.height()), 8);
    const std::vector<MessageBoxButton> buttons = MessageBoxButtons(call.type);
    const int rowWidth = int(buttons.size()) * buttonWidth + (int(buttons.size()) - 1) * buttonGap;
    const int width = std::max(textLeft + textWidth, margin + rowWidth) + margin;
    const int top = margin + std::max(textHeight, iconHeight) + gap;

    DialogTemplate box;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE | (owned ? 0 : DS_CENTER);
    box.cx = int16_t(width);
    box.cy = int16_t(top + buttonHeight + margin);
    box.caption = QString::fromStdString(call.title).toStdU16String();

    if (icon) {
        DialogItem picture = Item(kStaticClass, SS_ICON, margin, margin, iconWidth, iconHeight, 0xFFFF, {});
        picture.text = {true, uint16_t(reinterpret_cast<uintptr_t>(icon)), {}};
        box.items.push_back(picture);
    }
    // A text taller than the icon starts at the top; a short one is centred on the icon.
    const int textTop = margin + std::max(0, (iconHeight - textHeight) / 2);
    box.items.push_back(Item(kStaticClass, SS_LEFT | SS_NOPREFIX, textLeft, textTop, textWidth, textHeight, 0xFFFF,
                             QString::fromStdString(call.text).toStdU16String()));
    const int defaultId = MessageBoxDefault(call.type);
    int x = (width - rowWidth) / 2;
    for (const MessageBoxButton &button : buttons) {
        const uint32_t kind = button.id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        const uint32_t group = &button == &buttons.front() ? WS_GROUP : 0;
        box.items.push_back(Item(kButtonClass, kind | WS_TABSTOP | group, x, top, buttonWidth, buttonHeight, button.id,
                                 QString::fromUtf8(button.text).toStdU16String()));
        x += buttonWidth + buttonGap;
    }
    return box;
}

// The default button takes the focus, as the platform's boxes give it.
INT_PTR CALLBACK FocusOnDefault(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        MessageBoxProc(hwnd, msg, wParam, lParam);
        SetFocus(GetDlgItem(hwnd, MessageBoxDefault(UINT(lParam))));
        return FALSE;
    }
    return MessageBoxProc(hwnd, msg, wParam, lParam);
}

} // namespace

int ShowMessageBoxOnDesktop(const MessageBoxCall &call)
{
    if (!HasDesktop())
        return 0;
    if (DesktopIsOffscreen()) {
        // A box may be the program's first window: its windows are offered to a host before it
        // is known whether anyone can answer it.
        OfferWindowsToHost();
        if (!OffscreenBoxesCanBeAnswered())
            return 0;
        std::fprintf(stderr, "%s: %s\n", call.title.c_str(), call.text.c_str());
        std::fflush(stderr);
    }
    std::string error;
    Window *box = CreateDialogWindow(MessageBoxTemplate(call, call.owner != nullptr), nullptr, call.owner,
                                     &FocusOnDefault, error);
    if (box == nullptr)
        return 0;
    PartOf<DialogPart>(box)->messageBox = true;
    return int(RunModalDialog(*box, LPARAM(call.type)));
}

} // namespace ntsim::user

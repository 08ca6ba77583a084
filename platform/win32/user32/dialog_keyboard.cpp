#include "dialog_keyboard.h"

#include "window_class.h"

#include <QCursor>
#include <QKeyEvent>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ntsim::user {
namespace {

UINT DialogCode(const Window *control)
{
    return control ? UINT(SendMessageA(ToHandle(control), WM_GETDLGCODE, 0, 0)) : 0;
}

bool TakesFocus(const Window *control)
{
    return control->widget && !control->widget->isHidden() && !control->disabled &&
           control->widget->focusPolicy() != Qt::NoFocus;
}

// The control of this dialog that has the focus (or would have it, were the dialog active).
Window *FocusedControl(const Window &dialog)
{
    Window *focus = dialog.widget ? FromWidget(dialog.widget->focusWidget()) : nullptr;
    return focus && focus->parent == &dialog ? focus : nullptr;
}

size_t IndexOf(const Window &dialog, const Window *control)
{
    auto found = std::find(dialog.children.begin(), dialog.children.end(), control);
    return size_t(found - dialog.children.begin());
}

// The first control of the group that holds the control at `index`, and one past its last.
std::pair<size_t, size_t> GroupAround(const Window &dialog, size_t index)
{
    size_t first = index;
    while (first > 0 && !(dialog.children[first]->style & WS_GROUP))
        --first;
    size_t end = index + 1;
    while (end < dialog.children.size() && !(dialog.children[end]->style & WS_GROUP))
        ++end;
    return {first, end};
}

// The text's mnemonic: the letter after a single '&', lower-cased; 0 for none.
char MnemonicOf(const std::string &text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return char(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

char MnemonicOf(const Window &control)
{
    const UINT code = DialogCode(&control);
    if (!(code & (DLGC_BUTTON | DLGC_STATIC)))
        return 0;
    if (std::strcmp(control.windowClass->name, "Static") == 0 && (control.style & SS_NOPREFIX))
        return 0;
    return MnemonicOf(control.text);
}

// The letter a key stands for when it may be a mnemonic, or 0.
char KeyLetter(const QKeyEvent &key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return 0;
    if ((key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) || (key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9))
        return char(std::tolower(key.key()));
    return 0;
}

// The next control after `from`, in template order and round again, whose mnemonic is `letter`.
Window *ControlWithMnemonic(const Window &dialog, const Window *from, char letter)
{
    const size_t count = dialog.children.size();
    const size_t start = from ? IndexOf(dialog, from) + 1 : 0;
    for (size_t step = 0; step < count; ++step) {
        Window *control = dialog.children[(start + step) % count];
        if (control->widget && !control->widget->isHidden() && !control->disabled && MnemonicOf(*control) == letter)
            return control;
    }
    return nullptr;
}

void Click(HWND dialog, Window &button)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(button.id, BN_CLICKED), reinterpret_cast<LPARAM>(ToHandle(&button)));
}

// A mnemonic on a button chooses the button; on a static text or a group box it moves the focus
// to the first tab stop after it.
bool ChooseMnemonic(Window &dialog, char letter)
{
    Window *control = ControlWithMnemonic(dialog, FocusedControl(dialog), letter);
    if (control == nullptr)
        return false;
    const UINT code = DialogCode(control);
    HWND hwnd = ToHandle(&dialog);
    if (code & DLGC_STATIC) {
        for (size_t i = IndexOf(dialog, control) + 1; i < dialog.children.size(); ++i) {
            Window *next = dialog.children[i];
            if ((next->style & WS_TABSTOP) && TakesFocus(next)) {
                SetFocus(ToHandle(next));
                break;
            }
        }
        return true;
    }
    if (code & DLGC_RADIOBUTTON)
        SetFocus(ToHandle(control));
    Click(hwnd, *control);
    return true;
}

void PressButton(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    if (control && !IsWindowEnabled(control))
        return;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Enter presses the push button that shows the default frame: the focused one, or the default.
int EnterButtonId(Window &dialog)
{
    if (Window *focus = FocusedControl(dialog); DialogCode(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
        return focus->id;
    LRESULT def = SendMessageA(ToHandle(&dialog), DM_GETDEFID, 0, 0);
    return HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
}

// F1 asks for help on the control that has the focus, or on the dialog.
void AskForHelp(Window &dialog)
{
    Window *focus = FocusedControl(dialog);
    Window *about = focus ? focus : &dialog;
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = focus ? focus->id : 0;
    info.hItemHandle = ToHandle(about);
    const QPoint cursor = QCursor::pos();
    info.MousePos = POINT{cursor.x(), cursor.y()};
    SendMessageA(ToHandle(about), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

bool MovesWithinGroup(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

} // namespace

bool DialogTakesKey(Window &dialog, const QKeyEvent &key)
{
    const bool alt = key.modifiers() & Qt::AltModifier;
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F1:
        return true;
    case Qt::Key_Space:
    case Qt::Key_F4:
        return alt;
    default:
        break;
    }
    if (MovesWithinGroup(key.key()))
        return !(DialogCode(FocusedControl(dialog)) & DLGC_WANTARROWS);
    const char letter = KeyLetter(key);
    return letter != 0 && ControlWithMnemonic(dialog, FocusedControl(dialog), letter) != nullptr;
}

bool DialogKeyPressed(Window &dialog, const QKeyEvent &key)
{
    HWND hwnd = ToHandle(&dialog);
    const bool alt = key.modifiers() & Qt::AltModifier;
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    Window *focus = FocusedControl(dialog);
    const UINT code = DialogCode(focus);
    switch (key.key()) {
    case Qt::Key_Escape:
        PressButton(hwnd, IDCANCEL);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        PressButton(hwnd, EnterButtonId(dialog));
        return true;
    case Qt::Key_F1:
        if (key.modifiers() != Qt::NoModifier)
            return false;
        AskForHelp(dialog);
        return true;
    case Qt::Key_Space:
        if (!alt)
            return false;
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return true;
    case Qt::Key_F4:
        if (!alt)
            return false;
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (code & DLGC_WANTTAB)
            return false;
        if (HWND next = GetNextDlgTabItem(hwnd, ToHandle(focus), shift || key.key() == Qt::Key_Backtab))
            SetFocus(next);
        return true;
    default:
        break;
    }
    if (MovesWithinGroup(key.key())) {
        if (code & DLGC_WANTARROWS)
            return false;
        const bool previous = key.key() == Qt::Key_Up || key.key() == Qt::Key_Left;
        // Static texts and group boxes take no focus: the arrows pass over them.
        HWND next = ToHandle(focus);
        for (size_t step = 0; step < dialog.children.size(); ++step) {
            next = GetNextDlgGroupItem(hwnd, next, previous);
            if (next == nullptr || !(DialogCode(FromHandle(next)) & DLGC_STATIC))
                break;
        }
        if (next && FromHandle(next) != focus && !(DialogCode(FromHandle(next)) & DLGC_STATIC))
            SetFocus(next);
        return true;
    }
    if (code & DLGC_WANTCHARS && !alt)
        return false;
    const char letter = KeyLetter(key);
    if (letter == 0)
        return false;
    if (ChooseMnemonic(dialog, letter))
        return true;
    if (alt) {
        MessageBeep(0); // Alt and a letter that nothing answers to
        return true;
    }
    return false;
}

void ShowDefaultFrame(Window &dialog)
{
    Window *focus = FocusedControl(dialog);
    const bool focusIsPush = DialogCode(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
    HWND defaultButton = GetDlgItem(ToHandle(&dialog), LOWORD(SendMessageA(ToHandle(&dialog), DM_GETDEFID, 0, 0)));
    HWND shown = focusIsPush ? ToHandle(focus) : defaultButton;
    for (Window *control : std::vector<Window *>(dialog.children)) {
        const UINT controlCode = DialogCode(control);
        if (!(controlCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            continue;
        const bool wanted = ToHandle(control) == shown;
        if (wanted != bool(controlCode & DLGC_DEFPUSHBUTTON))
            SendMessageA(ToHandle(control), BM_SETSTYLE, wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

} // namespace ntsim::user

using namespace ntsim::user;

extern "C" HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    Window *dialog = FromHandle(hDlg);
    if (dialog == nullptr || dialog->children.empty())
        return nullptr;
    const size_t count = dialog->children.size();
    Window *from = FromHandle(hCtl);
    size_t at = from && from->parent == dialog ? IndexOf(*dialog, from) : (bPrevious ? 0 : count - 1);
    for (size_t step = 1; step <= count; ++step) {
        size_t index = bPrevious ? (at + count - step) % count : (at + step) % count;
        Window *control = dialog->children[index];
        if ((control->style & WS_TABSTOP) && TakesFocus(control))
            return ToHandle(control);
    }
    return nullptr;
}

extern "C" HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    Window *dialog = FromHandle(hDlg);
    Window *from = FromHandle(hCtl);
    if (dialog == nullptr || dialog->children.empty())
        return nullptr;
    if (from == nullptr || from->parent != dialog)
        from = dialog->children.front();
    const auto [first, end] = GroupAround(*dialog, IndexOf(*dialog, from));
    const size_t count = end - first, at = IndexOf(*dialog, from) - first;
    for (size_t step = 1; step <= count; ++step) {
        size_t index = first + (bPrevious ? (at + count - step) % count : (at + step) % count);
        Window *control = dialog->children[index];
        if (control->widget && !control->widget->isHidden() && !control->disabled)
            return ToHandle(control);
    }
    return hCtl;
}

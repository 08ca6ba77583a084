// Dialogs: creation from templates, the dialog manager's default processing, and the keyboard
// interface (Enter presses the default button, Escape cancels).
#include "dialog_template.h"
#include "dialog_units.h"
#include "controls.h"
#include "module_resources.h"
#include "modal.h"

#include <ntsim/desktop.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEventLoop>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <cstdio>

namespace ntsim::user {
namespace {

class DialogWidget : public QWidget {
public:
    DialogWidget(QWidget *owner, Qt::WindowFlags flags) : QWidget(owner, flags) {}
    HWND hwnd = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!FromHandle(hwnd)) {
            QWidget::keyPressEvent(event);
            return;
        }
        const bool alt = event->modifiers() & Qt::AltModifier;
        switch (event->key()) {
        case Qt::Key_Escape:
            PressButton(IDCANCEL);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            PressButton(EnterButtonId());
            return;
        case Qt::Key_F1:
            if (event->modifiers() == Qt::NoModifier) {
                AskForHelp();
                return;
            }
            break;
        case Qt::Key_Space:
            if (alt) {
                SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
                return;
            }
            break;
        case Qt::Key_F4:
            if (alt) {
                SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                return;
            }
            break;
        default:
            break;
        }
        QWidget::keyPressEvent(event);
    }

    // The system keys belong to the dialog whichever control has the focus: a focused button
    // would otherwise take Alt+Space for its own Space.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() & Qt::AltModifier && (key->key() == Qt::Key_Space || key->key() == Qt::Key_F4)) {
                keyPressEvent(key);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QPoint at = event->globalPos();
        SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(at.x(), at.y()));
    }

    // The desktop's close box is the system menu's Close.
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        if (FromHandle(hwnd))
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void paintEvent(QPaintEvent *) override
    {
        Window *window = FromHandle(hwnd);
        if (window == nullptr)
            return;
        window->painting = true;
        SendMessageA(hwnd, WM_PAINT, 0, 0);
        if ((window = FromHandle(hwnd)))
            window->painting = false;
    }

private:
    // The focused push button if there is one, else the default button.
    int EnterButtonId() const
    {
        if (Window *focus = FromWidget(focusWidget()))
            if (focus->parent && ToHandle(focus->parent) == hwnd && focus->kind == WindowKind::Button &&
                (focus->buttonKind == ButtonKind::Push || focus->buttonKind == ButtonKind::DefaultPush))
                return focus->id;
        LRESULT def = SendMessageA(hwnd, DM_GETDEFID, 0, 0);
        return HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    }

    // F1 asks for help on the control that has the focus, or on the dialog.
    void AskForHelp()
    {
        Window *focus = FromWidget(focusWidget());
        if (focus == nullptr || focus->parent == nullptr || ToHandle(focus->parent) != hwnd)
            focus = FromHandle(hwnd);
        HELPINFO info{};
        info.cbSize = sizeof info;
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = focus->parent ? focus->id : 0;
        info.hItemHandle = ToHandle(focus);
        const QPoint cursor = QCursor::pos();
        info.MousePos = POINT{cursor.x(), cursor.y()};
        SendMessageA(ToHandle(focus), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    }

    void PressButton(int id)
    {
        HWND control = GetDlgItem(hwnd, id);
        if (control && !IsWindowEnabled(control))
            return;
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    }
};

// Messages whose answer is the dialog procedure's own return value, not DWLP_MSGRESULT.
bool AnswersDirectly(UINT msg)
{
    switch (msg) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        return true;
    default:
        return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC;
    }
}

void ShowDefaultButton(Window &dialog)
{
    for (Window *child : dialog.children)
        if (auto *button = qobject_cast<QPushButton *>(child->widget.data()))
            button->setDefault(child->id == dialog.defaultId);
}

QPoint PlaceDialog(const Window &dialog, const DialogTemplate &t, QSize size)
{
    Window *owner = FromHandle(dialog.owner);
    QWidget *ownerWidget = owner ? owner->widget.data() : nullptr;
    QScreen *screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const bool positioned = t.style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN);
    if (t.style & DS_CENTER || (!positioned && t.x == 0 && t.y == 0)) {
        // A dialog at 0, 0 without a position style is centred over its owner. Client areas are
        // centred on each other: the frames around them are alike, and a frame is only known
        // once the window is shown.
        QRect over = ownerWidget && !(t.style & DS_CENTER) ? ownerWidget->geometry() : desktop;
        QRect placed(QPoint(0, 0), size);
        placed.moveCenter(over.center());
        return placed.topLeft();
    }
    QPoint at(DialogXToPixels(t.x), DialogYToPixels(t.y));
    if (!(t.style & DS_ABSALIGN) && ownerWidget)
        at = ownerWidget->mapToGlobal(at);
    return at;
}

} // namespace

Window *CreateDialogWindow(const DialogTemplate &t, HINSTANCE instance, HWND owner, DLGPROC proc,
                           std::string &error)
{
    if (!HasDesktop()) {
        error = "no desktop: the process runs no QApplication";
        return nullptr;
    }
    Window *ownerWindow = FromHandle(owner);
    if (owner != nullptr && ownerWindow == nullptr) {
        error = "the owner window is not valid";
        return nullptr;
    }
    while (ownerWindow && ownerWindow->parent) // a control's dialog owns in its place
        ownerWindow = ownerWindow->parent;

    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (t.style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t.style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    if (ownerWindow && !(t.exStyle & WS_EX_APPWINDOW))
        flags |= Qt::Dialog;

    auto *widget = new DialogWidget(ownerWindow ? ownerWindow->widget.data() : nullptr, flags);
    widget->setFont(DialogFont());
    widget->setAutoFillBackground(true);
    widget->setFixedSize(DialogXToPixels(t.cx), DialogYToPixels(t.cy));

    auto dialog = std::make_unique<Window>();
    dialog->kind = WindowKind::Dialog;
    dialog->widget = widget;
    dialog->owner = ownerWindow ? ToHandle(ownerWindow) : nullptr;
    dialog->instance = instance;
    dialog->style = t.style;
    dialog->exStyle = t.exStyle;
    dialog->proc = DefDlgProcA;
    dialog->dialogProc = proc;
    dialog->text = QString::fromStdU16String(t.caption).toStdString();
    Window *window = RegisterWindow(std::move(dialog));
    widget->hwnd = ToHandle(window);
    ShowText(*window);

    QWidget *previous = nullptr;
    for (const DialogItem &item : t.items) {
        Window *control = CreateControl(*window, item, error);
        if (control == nullptr) {
            if (t.style & DS_NOFAILCREATE)
                continue;
            DestroyWindow(ToHandle(window));
            return nullptr;
        }
        control->widget->installEventFilter(widget);
        if (control->kind == WindowKind::Button && control->buttonKind == ButtonKind::DefaultPush)
            window->defaultId = control->id;
        if (control->widget->focusPolicy() != Qt::NoFocus) {
            if (previous)
                QWidget::setTabOrder(previous, control->widget);
            previous = control->widget;
        }
    }
    widget->setGeometry(QRect(PlaceDialog(*window, t, widget->size()), widget->size()));
    return window;
}

} // namespace ntsim::user

using namespace ntsim::user;

extern "C" INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                          DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    std::string error;
    const ModuleResource *resource = FindModuleResource(hInstance, kDialogType, lpTemplateName);
    if (resource == nullptr) {
        std::fprintf(stderr, "DialogBoxParamA: no such dialog template\n");
        return -1;
    }
    std::optional<DialogTemplate> parsed = ParseDialogTemplate(resource->data, error);
    Window *dialog = parsed ? CreateDialogWindow(*parsed, hInstance, hWndParent, lpDialogFunc, error) : nullptr;
    if (dialog == nullptr) {
        std::fprintf(stderr, "DialogBoxParamA: %s\n", error.c_str());
        return -1;
    }
    return RunModalDialog(*dialog, dwInitParam);
}

extern "C" LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window *dialog = FromHandle(hDlg);
    if (dialog == nullptr || dialog->kind != WindowKind::Dialog)
        return 0;
    if (dialog->dialogProc) {
        dialog->msgResult = 0;
        INT_PTR handled = dialog->dialogProc(hDlg, Msg, wParam, lParam);
        dialog = FromHandle(hDlg);
        if (handled || dialog == nullptr)
            return AnswersDirectly(Msg) || dialog == nullptr ? handled : dialog->msgResult;
    }
    switch (Msg) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hDlg, IDCANCEL);
        if (cancel == nullptr || IsWindowEnabled(cancel))
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case DM_GETDEFID:
        return MAKELRESULT(dialog->defaultId, DC_HASDEFID);
    case DM_SETDEFID:
        dialog->defaultId = int(wParam);
        ShowDefaultButton(*dialog);
        return TRUE;
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_TIMER:
        return 0;
    default:
        return DefWindowProcA(hDlg, Msg, wParam, lParam);
    }
}

extern "C" BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
{
    Window *dialog = FromHandle(hDlg);
    if (dialog == nullptr || dialog->kind != WindowKind::Dialog)
        return FALSE;
    dialog->ended = true;
    dialog->endResult = nResult;
    // The owner takes input again before the dialog goes, so that it is active once more.
    if (dialog->disabledOwner) {
        EnableWindow(dialog->disabledOwner, TRUE);
        dialog->disabledOwner = nullptr;
    }
    if (dialog->widget)
        dialog->widget->hide();
    if (dialog->modalLoop)
        dialog->modalLoop->quit();
    return TRUE;
}

extern "C" HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    Window *dialog = FromHandle(hDlg);
    if (dialog == nullptr)
        return nullptr;
    for (Window *child : dialog->children)
        if (child->id == nIDDlgItem)
            return ToHandle(child);
    return nullptr;
}

extern "C" int WINAPI GetDlgCtrlID(HWND hWnd)
{
    Window *window = FromHandle(hWnd);
    return window && window->parent ? window->id : 0;
}

extern "C" LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control ? SendMessageA(control, Msg, wParam, lParam) : 0;
}

extern "C" BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString)
{
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control ? SetWindowTextA(control, lpString) : FALSE;
}

extern "C" UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax)
{
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    if (control == nullptr) {
        if (lpString && cchMax > 0)
            lpString[0] = '\0';
        return 0;
    }
    return UINT(GetWindowTextA(control, lpString, cchMax));
}

extern "C" BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck)
{
    HWND control = GetDlgItem(hDlg, nIDButton);
    if (control == nullptr)
        return FALSE;
    SendMessageA(control, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

extern "C" UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton)
{
    return UINT(SendDlgItemMessageA(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

// Dialogs: creation from templates and the dialog manager's default processing; the keyboard
// interface is dialog_keyboard.cpp's.
#include "dialog_template.h"
#include "dialog_units.h"
#include "controls.h"
#include "module_resources.h"
#include "dialog.h"
#include "dialog_keyboard.h"
#include "window_class.h"
#include "modal.h"
#include "host_windows.h"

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
    // The dialog manager sees every key before the control with the focus does (and before the
    // toolkit's own focus chain and shortcuts), as a dialog's message loop does.
    bool event(QEvent *event) override
    {
        if (TakeKey(event))
            return true;
        return QWidget::event(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (TakeKey(event))
            return true;
        if (event->type() == QEvent::FocusIn)
            if (Window *dialog = FromHandle(hwnd))
                ShowDefaultFrame(*dialog);
        return QWidget::eventFilter(watched, event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QPoint at = event->globalPos();
        SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(at.x(), at.y()));
    }

    // The desktop's close box is the system menu's Close (a disabled window never gets here).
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
    bool TakeKey(QEvent *event)
    {
        Window *dialog = FromHandle(hwnd);
        if (dialog == nullptr)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            if (!DialogTakesKey(*dialog, *static_cast<QKeyEvent *>(event)))
                return false;
            event->accept(); // delivered as a key press, which the dialog then takes
            return true;
        }
        if (event->type() == QEvent::KeyPress)
            return DialogKeyPressed(*dialog, *static_cast<QKeyEvent *>(event));
        return false;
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

void ShowDialogText(Window &window)
{
    window.widget->setWindowTitle(QString::fromStdString(window.text));
}

} // namespace

// Dialogs are made from their templates, not as a template's items.
extern const WindowClass kDialogWindowClass{"#32770", 0, DefDlgProcA, nullptr, nullptr, ShowDialogText};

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
    dialog->windowClass = &kDialogWindowClass;
    auto part = std::make_unique<DialogPart>();
    part->dialogProc = proc;
    DialogPart *dialogPart = part.get();
    dialog->part = std::move(part);
    dialog->widget = widget;
    dialog->owner = ownerWindow ? ToHandle(ownerWindow) : nullptr;
    dialog->instance = instance;
    dialog->style = t.style;
    dialog->exStyle = t.exStyle;
    dialog->proc = kDialogWindowClass.proc;
    dialog->text = QString::fromStdU16String(t.caption).toStdString();
    Window *window = RegisterWindow(std::move(dialog));
    widget->hwnd = ToHandle(window);
    OfferWindowsToHost();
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
        if (SendMessageA(ToHandle(control), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
            dialogPart->defaultId = control->id;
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
    Window *window = FromHandle(hDlg);
    DialogPart *dialog = PartOf<DialogPart>(window);
    if (dialog == nullptr)
        return 0;
    if (dialog->dialogProc) {
        dialog->msgResult = 0;
        INT_PTR handled = dialog->dialogProc(hDlg, Msg, wParam, lParam);
        window = FromHandle(hDlg);
        dialog = PartOf<DialogPart>(window);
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
        ShowDefaultFrame(*window);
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
    DialogPart *dialog = PartOf<DialogPart>(FromHandle(hDlg));
    if (dialog == nullptr)
        return FALSE;
    dialog->ended = true;
    dialog->endResult = nResult;
    EndModalLoop(hDlg);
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

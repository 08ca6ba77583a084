// The button class: push buttons (the default one by its style), plain radio buttons, group
// boxes, and push buttons that show an icon.
#include "window_class.h"

#include "automation.h"
#include "icons.h"

#include <QGroupBox>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

namespace ntsim::user {
namespace {

enum class ButtonKind { Push, Radio, GroupBox }; // a push button is the default one by its style

struct ButtonPart : ClassPart {
    ButtonKind kind = ButtonKind::Push;
    HICON image = nullptr;
    int check = BST_UNCHECKED;
};

// A plain radio button: a click reports itself and leaves the check mark to the program.
class PlainRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override {}
};

void NotifyClicked(HWND control)
{
    Window *window = FromHandle(control);
    if (window == nullptr || window->parent == nullptr)
        return;
    SendMessageA(ToHandle(window->parent), WM_COMMAND, MAKEWPARAM(window->id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
}

void ShowButtonImage(Window &window)
{
    auto *button = qobject_cast<QAbstractButton *>(window.widget.data());
    if (button == nullptr)
        return;
    std::vector<QImage> images = IconImages(PartOf<ButtonPart>(&window)->image);
    if (images.empty()) {
        button->setIcon(QIcon());
        return;
    }
    // The picture is centred on the button's face, inside its raised edge, and clipped to it:
    // a small button keeps its edge around a large icon, as it does on the platform.
    constexpr int kEdge = 2;
    QSize face = (button->size() - QSize(2 * kEdge, 2 * kEdge)).expandedTo(QSize(1, 1));
    const QImage &picture = images.front();
    face = face.boundedTo(picture.size());
    QRect shown(QPoint((picture.width() - face.width()) / 2, (picture.height() - face.height()) / 2), face);
    button->setIconSize(face);
    button->setIcon(QIcon(QPixmap::fromImage(picture.copy(shown))));
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hwnd);
    ButtonPart *button = PartOf<ButtonPart>(window);
    if (button == nullptr)
        return 0;
    switch (msg) {
    case WM_GETDLGCODE:
        switch (button->kind) {
        case ButtonKind::Push:
            return DLGC_BUTTON |
                   ((window->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case ButtonKind::Radio:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case ButtonKind::GroupBox:
            return DLGC_STATIC;
        }
        return 0;
    case BM_SETSTYLE:
        // Only a push button's default frame moves; the kind of a button stays what it was made.
        if (button->kind == ButtonKind::Push) {
            const DWORD type = DWORD(wParam) & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
                window->style = (window->style & ~DWORD(BS_TYPEMASK)) | type;
                if (auto *push = qobject_cast<QPushButton *>(window->widget.data()))
                    push->setDefault(type == BS_DEFPUSHBUTTON);
            }
        }
        return 0;
    case BM_GETCHECK:
        return button->check;
    case BM_SETCHECK:
        if (button->kind == ButtonKind::Radio) {
            button->check = int(wParam) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
            if (auto *radio = qobject_cast<QRadioButton *>(window->widget.data()))
                radio->setChecked(button->check == BST_CHECKED);
            automation::StateChanged();
        }
        return 0;
    case BM_GETIMAGE:
        return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(button->image) : 0;
    case BM_SETIMAGE: {
        if (wParam != IMAGE_ICON)
            return 0;
        HICON previous = button->image;
        button->image = reinterpret_cast<HICON>(lParam);
        ShowButtonImage(*window);
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_CLICK:
        if (auto *widget = qobject_cast<QAbstractButton *>(window->widget.data()))
            widget->click();
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

QWidget *MakeButton(Window &control, const DialogItem &, QWidget *parent, std::string &error)
{
    auto part = std::make_unique<ButtonPart>();
    ButtonPart &button = *part;
    control.part = std::move(part);
    switch (control.style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: {
        button.kind = ButtonKind::Push;
        auto *push = new QPushButton(parent);
        push->setDefault((control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        push->setAutoDefault(false);
        return push;
    }
    case BS_RADIOBUTTON: {
        button.kind = ButtonKind::Radio;
        auto *radio = new PlainRadioButton(parent);
        radio->setAutoExclusive(false);
        return radio;
    }
    case BS_GROUPBOX: {
        button.kind = ButtonKind::GroupBox;
        auto *group = new QGroupBox(parent);
        // On the platform a group box is transparent to hit-testing: the controls it frames
        // take the clicks even where it lies above them.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->setFocusPolicy(Qt::NoFocus);
        return group;
    }
    default:
        error = "button style " + std::to_string(control.style & BS_TYPEMASK) + " is not supported";
        return nullptr;
    }
}

// Clicks report themselves, and push buttons and radios take the focus as their tab stop says.
void Created(Window &control, const DialogItem &item)
{
    ButtonPart *button = PartOf<ButtonPart>(&control);
    if (button->kind == ButtonKind::GroupBox)
        return;
    control.widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    HWND hwnd = ToHandle(&control);
    auto *widget = qobject_cast<QAbstractButton *>(control.widget.data());
    QObject::connect(widget, &QAbstractButton::clicked, widget, [hwnd] { NotifyClicked(hwnd); });
}

void ShowButtonText(Window &window)
{
    const QString text = QString::fromStdString(window.text);
    if (auto *group = qobject_cast<QGroupBox *>(window.widget.data()))
        group->setTitle(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(window.widget.data()))
        button->setText((window.style & BS_ICON) ? QString() : text);
}

} // namespace

extern const WindowClass kButtonWindowClass{"Button", kButtonClass, ButtonProc, MakeButton, Created, ShowButtonText};

} // namespace ntsim::user

#include "controls.h"

#include "dialog_units.h"
#include "painting.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>


namespace ntsim::user {
namespace {

// A plain radio button: a click reports itself and leaves the check mark to the program.
class PlainRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override {}
};

bool IsClass(const NameOrOrdinal &windowClass, uint16_t ordinal, const char16_t *name)
{
    if (windowClass.isOrdinal)
        return windowClass.ordinal == ordinal;
    std::u16string wanted = name;
    if (windowClass.name.size() != wanted.size())
        return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        char16_t c = windowClass.name[i];
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if (c != wanted[i])
            return false;
    }
    return true;
}

// Text shown with '&' prefixes taken as the platform takes them: "&&" is an ampersand, "&x" an
// underlined mnemonic (a label cannot underline, so it shows the letter).
QString WithoutPrefixes(const std::string &text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        shown += text[i];
    }
    return QString::fromStdString(shown);
}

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
    std::vector<QImage> images = IconImages(window.image);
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

void ShowStaticIcon(Window &window)
{
    auto *label = qobject_cast<QLabel *>(window.widget.data());
    std::vector<QImage> images = IconImages(window.image);
    if (label == nullptr || images.empty())
        return;
    label->setPixmap(QPixmap::fromImage(images.front()));
    label->resize(images.front().size()); // an icon static takes its icon's size
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hwnd);
    if (window == nullptr)
        return 0;
    switch (msg) {
    case WM_GETDLGCODE:
        switch (window->buttonKind) {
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
        if (window->buttonKind == ButtonKind::Push) {
            const DWORD type = DWORD(wParam) & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
                window->style = (window->style & ~DWORD(BS_TYPEMASK)) | type;
                if (auto *button = qobject_cast<QPushButton *>(window->widget.data()))
                    button->setDefault(type == BS_DEFPUSHBUTTON);
            }
        }
        return 0;
    case BM_GETCHECK:
        return window->check;
    case BM_SETCHECK:
        if (window->buttonKind == ButtonKind::Radio) {
            window->check = int(wParam) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
            if (auto *radio = qobject_cast<QRadioButton *>(window->widget.data()))
                radio->setChecked(window->check == BST_CHECKED);
        }
        return 0;
    case BM_GETIMAGE:
        return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(window->image) : 0;
    case BM_SETIMAGE: {
        if (wParam != IMAGE_ICON)
            return 0;
        HICON previous = window->image;
        window->image = reinterpret_cast<HICON>(lParam);
        ShowButtonImage(*window);
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_CLICK:
        if (auto *button = qobject_cast<QAbstractButton *>(window->widget.data()))
            button->click();
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hwnd);
    if (window == nullptr)
        return 0;
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(window->image);
    case STM_SETICON: {
        HICON previous = window->image;
        window->image = reinterpret_cast<HICON>(wParam);
        ShowStaticIcon(*window);
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

QWidget *CreateButtonWidget(Window &control, QWidget *parent, std::string &error)
{
    switch (control.style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: {
        control.buttonKind = ButtonKind::Push;
        auto *button = new QPushButton(parent);
        button->setDefault((control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        button->setAutoDefault(false);
        return button;
    }
    case BS_RADIOBUTTON: {
        control.buttonKind = ButtonKind::Radio;
        auto *radio = new PlainRadioButton(parent);
        radio->setAutoExclusive(false);
        return radio;
    }
    case BS_GROUPBOX: {
        control.buttonKind = ButtonKind::GroupBox;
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

QWidget *CreateStaticWidget(Window &control, QWidget *parent, std::string &error)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setContentsMargins(0, 0, 0, 0);
    label->setMargin(0);
    switch (control.style & SS_TYPEMASK) {
    case SS_LEFT: label->setWordWrap(true); label->setAlignment(Qt::AlignLeft | Qt::AlignTop); break;
    case SS_CENTER: label->setWordWrap(true); label->setAlignment(Qt::AlignHCenter | Qt::AlignTop); break;
    case SS_RIGHT: label->setWordWrap(true); label->setAlignment(Qt::AlignRight | Qt::AlignTop); break;
    case SS_LEFTNOWORDWRAP: label->setAlignment(Qt::AlignLeft | Qt::AlignTop); break;
    case SS_ICON: label->setAlignment(Qt::AlignLeft | Qt::AlignTop); break;
    default:
        delete label;
        error = "static style " + std::to_string(control.style & SS_TYPEMASK) + " is not supported";
        return nullptr;
    }
    return label;
}

} // namespace

void ShowText(Window &window)
{
    if (!window.widget)
        return;
    const QString text = QString::fromStdString(window.text);
    switch (window.kind) {
    case WindowKind::Dialog:
        window.widget->setWindowTitle(text);
        break;
    case WindowKind::Button:
        if (auto *group = qobject_cast<QGroupBox *>(window.widget.data()))
            group->setTitle(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(window.widget.data()))
            button->setText((window.style & BS_ICON) ? QString() : text);
        break;
    case WindowKind::Static:
        if ((window.style & SS_TYPEMASK) == SS_ICON)
            break;
        if (auto *label = qobject_cast<QLabel *>(window.widget.data()))
            label->setText((window.style & SS_NOPREFIX) ? text : WithoutPrefixes(window.text));
        break;
    }
}

Window *CreateControl(Window &dialog, const DialogItem &item, std::string &error)
{
    auto control = std::make_unique<Window>();
    control->parent = &dialog;
    control->instance = dialog.instance;
    control->id = int16_t(item.id) == -1 ? -1 : item.id;
    control->style = item.style;
    control->exStyle = item.exStyle;

    QWidget *widget = nullptr;
    if (IsClass(item.windowClass, kButtonClass, u"BUTTON")) {
        control->kind = WindowKind::Button;
        control->proc = ButtonProc;
        widget = CreateButtonWidget(*control, dialog.widget, error);
    } else if (IsClass(item.windowClass, kStaticClass, u"STATIC")) {
        control->kind = WindowKind::Static;
        control->proc = StaticProc;
        widget = CreateStaticWidget(*control, dialog.widget, error);
    } else {
        error = "control class is not supported";
    }
    if (widget == nullptr)
        return nullptr;
    control->widget = widget;
    widget->setGeometry(DialogRectToPixels(item.x, item.y, item.cx, item.cy));
    // Controls are stacked in template order with the first on top, as the platform does.
    widget->lower();
    if (control->kind == WindowKind::Button && control->buttonKind != ButtonKind::GroupBox)
        widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);

    Window *window = RegisterWindow(std::move(control));
    HWND hwnd = ToHandle(window);
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && window->buttonKind != ButtonKind::GroupBox)
        QObject::connect(button, &QAbstractButton::clicked, button, [hwnd] { NotifyClicked(hwnd); });

    if (item.text.isOrdinal) {
        if (window->kind == WindowKind::Static && (item.style & SS_TYPEMASK) == SS_ICON) {
            HICON icon = LoadIconA(dialog.instance, MAKEINTRESOURCEA(item.text.ordinal));
            SendMessageA(hwnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
    } else {
        window->text = QString::fromStdU16String(item.text.name).toStdString();
        if (window->kind == WindowKind::Static && (item.style & SS_TYPEMASK) == SS_ICON) {
            HICON icon = LoadIconA(dialog.instance, window->text.c_str());
            SendMessageA(hwnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
    }
    ShowText(*window);
    if (item.style & WS_DISABLED) {
        window->disabled = true;
        widget->setEnabled(false);
    }
    widget->setVisible((item.style & WS_VISIBLE) != 0);
    dialog.children.push_back(window);
    return window;
}

} // namespace ntsim::user

// The static class: texts (left, centred, right, unwrapped) and icons.
#include "window_class.h"

#include "icons.h"

#include <QLabel>
#include <QPixmap>

namespace ntsim::user {
namespace {

struct StaticPart : ClassPart {
    HICON image = nullptr;
};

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

void ShowStaticIcon(Window &window)
{
    auto *label = qobject_cast<QLabel *>(window.widget.data());
    std::vector<QImage> images = IconImages(PartOf<StaticPart>(&window)->image);
    if (label == nullptr || images.empty())
        return;
    label->setPixmap(QPixmap::fromImage(images.front()));
    label->resize(images.front().size()); // an icon static takes its icon's size
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window *window = FromHandle(hwnd);
    StaticPart *part = PartOf<StaticPart>(window);
    if (part == nullptr)
        return 0;
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(part->image);
    case STM_SETICON: {
        HICON previous = part->image;
        part->image = reinterpret_cast<HICON>(wParam);
        ShowStaticIcon(*window);
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

QWidget *MakeStatic(Window &control, const DialogItem &, QWidget *parent, std::string &error)
{
    control.part = std::make_unique<StaticPart>();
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

// An icon static shows the icon its template names, by number or by name.
void Created(Window &control, const DialogItem &item)
{
    if ((item.style & SS_TYPEMASK) != SS_ICON)
        return;
    LPCSTR name = item.text.isOrdinal ? MAKEINTRESOURCEA(item.text.ordinal) : control.text.c_str();
    HICON icon = LoadIconA(control.instance, name);
    SendMessageA(ToHandle(&control), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void ShowStaticText(Window &window)
{
    if ((window.style & SS_TYPEMASK) == SS_ICON)
        return;
    if (auto *label = qobject_cast<QLabel *>(window.widget.data()))
        label->setText((window.style & SS_NOPREFIX) ? QString::fromStdString(window.text) : WithoutPrefixes(window.text));
}

} // namespace

extern const WindowClass kStaticWindowClass{"Static", kStaticClass, StaticProc, MakeStatic, Created, ShowStaticText};

} // namespace ntsim::user

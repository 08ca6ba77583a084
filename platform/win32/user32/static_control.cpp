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

// The label's text with '&' prefixes taken as the platform takes them: "&&" is an ampersand and
// "&x" the mnemonic x, underlined. A text without a mnemonic stays plain text.
void ShowWithPrefixes(QLabel &label, const std::string &text)
{
    std::string before, mnemonic, after;
    std::string *into = &before;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            *into += text[i];
            continue;
        }
        if (++i == text.size())
            break;
        if (text[i] == '&' || into != &before) {
            *into += text[i];
            continue;
        }
        mnemonic = text[i];
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
            mnemonic += text[++i]; // the rest of a letter written in several bytes
        into = &after;
    }
    if (mnemonic.empty()) {
        label.setTextFormat(Qt::PlainText);
        label.setText(QString::fromStdString(before));
        return;
    }
    auto html = [](const std::string &part) { return QString::fromStdString(part).toHtmlEscaped(); };
    label.setTextFormat(Qt::RichText);
    // Blanks are kept as they are, as in plain text.
    label.setText(QStringLiteral("<span style=\"white-space: pre-wrap\">") + html(before) + QStringLiteral("<u>") +
                  html(mnemonic) + QStringLiteral("</u>") + html(after) + QStringLiteral("</span>"));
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
    {
        if (window.style & SS_NOPREFIX) {
            label->setTextFormat(Qt::PlainText);
            label->setText(QString::fromStdString(window.text));
        } else {
            ShowWithPrefixes(*label, window.text);
        }
    }
}

} // namespace

extern const WindowClass kStaticWindowClass{"Static", kStaticClass, StaticProc, MakeStatic, Created, ShowStaticText};

} // namespace ntsim::user

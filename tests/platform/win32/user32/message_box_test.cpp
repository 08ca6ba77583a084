// Message boxes honour their type: the buttons, the default one, what Escape answers, the icon,
// and the result of the button pressed.
#include "dialog_fixture.h"

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

namespace {

using ntsim::test::TypeKey;

struct Shown {
    std::vector<std::string> buttons; // left to right
    std::string framed;               // the one showing the default frame
    bool stayedAfterEscape = false;
    int beeps = 0;
    QImage picture;
};

// Shows the box, reads it, presses `keys` in turn; returns what MessageBoxA returned.
int Show(UINT type, const std::vector<int> &keys, Shown &shown)
{
    const int beepsBefore = ntsim::test::Beeps();
    ntsim::test::WhenModal([&](HWND box) {
        shown.beeps = ntsim::test::Beeps() - beepsBefore;
        std::vector<std::pair<int, HWND>> buttons;
        for (QWidget *child : ntsim::test::WidgetOf(box)->findChildren<QWidget *>())
            if (HWND h = ntsim::test::WindowOf(child); h && qobject_cast<QPushButton *>(child))
                buttons.push_back({child->x(), h});
        std::sort(buttons.begin(), buttons.end());
        for (auto [x, h] : buttons) {
            shown.buttons.push_back(TextOf(h));
            if ((GetWindowLongPtrA(h, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                shown.framed = TextOf(h);
        }
        shown.picture = ntsim::test::Grab(box);
        // A box that has ended is hidden at once and destroyed when its loop returns.
        for (int key : keys) {
            if (!IsWindowVisible(box))
                break;
            TypeKey(key);
            if (key == Qt::Key_Escape)
                shown.stayedAfterEscape = IsWindowVisible(box);
        }
    });
    return MessageBoxA(nullptr, "Replace the existing file?", "Files", type);
}

class MessageBoxTest : public DialogTest {};

TEST_F(MessageBoxTest, EachTypeShowsItsButtonsAndAnswersWithThePressedOne)
{
    const struct {
        UINT type;
        std::vector<std::string> buttons;
        std::string framed;
        int escape; // 0: Escape leaves the box open
        int enter;
    } cases[] = {
        {MB_OK, {"OK"}, "OK", IDOK, IDOK},
        {MB_OKCANCEL, {"OK", "Cancel"}, "OK", IDCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, {"OK", "Cancel"}, "Cancel", IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {"&Abort", "&Retry", "&Ignore"}, "&Ignore", 0, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {"&Yes", "&No", "Cancel"}, "&No", IDCANCEL, IDNO},
        {MB_YESNO, {"&Yes", "&No"}, "&Yes", 0, IDYES},
        {MB_YESNO | MB_DEFBUTTON4, {"&Yes", "&No"}, "&Yes", 0, IDYES}, // no fourth: the first
        {MB_RETRYCANCEL, {"&Retry", "Cancel"}, "&Retry", IDCANCEL, IDRETRY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Shown shown;
        const int escaped = Show(c.type, {Qt::Key_Escape, Qt::Key_Return}, shown);
        EXPECT_EQ(shown.buttons, c.buttons);
        EXPECT_EQ(shown.framed, c.framed);
        EXPECT_EQ(escaped, c.escape ? c.escape : c.enter);
        EXPECT_EQ(shown.stayedAfterEscape, c.escape == 0);
        Shown again;
        EXPECT_EQ(Show(c.type, {Qt::Key_Return}, again), c.enter);
    }
    EXPECT_EQ(ntsim::test::ActiveModal(), nullptr);
}

TEST_F(MessageBoxTest, ButtonsAnswerToTheirMnemonicsAndClicks)
{
    Shown shown;
    EXPECT_EQ(Show(MB_YESNOCANCEL, {Qt::Key_N}, shown), IDNO);
    EXPECT_EQ(Show(MB_ABORTRETRYIGNORE, {Qt::Key_R}, shown), IDRETRY);
    ntsim::test::WhenModal([](HWND box) { ntsim::test::ClickControl(box, IDCANCEL); });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "title", MB_YESNOCANCEL), IDCANCEL);
}

// Each icon is drawn, in its colours, beside the text; the box sounds as its icon says.
TEST_F(MessageBoxTest, IconsAreDrawnBesideTheText)
{
    const struct {
        UINT icon;
        const char *name;
        QRgb colour; // a colour of the icon's that nothing else in the box has
    } cases[] = {
        {MB_ICONHAND, "hand", qRgb(0xFF, 0, 0)},
        {MB_ICONQUESTION, "question", qRgb(0, 0, 0xFF)},
        {MB_ICONEXCLAMATION, "exclamation", qRgb(0xFF, 0xFF, 0)},
        {MB_ICONASTERISK, "asterisk", qRgb(0, 0, 0xFF)},
    };
    auto colours = [](const QImage &image) {
        std::set<QRgb> found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                found.insert(image.pixel(x, y) | 0xFF000000);
        return found;
    };
    Shown plain;
    Show(MB_OK, {Qt::Key_Return}, plain);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        EXPECT_EQ(Show(MB_OKCANCEL | c.icon, {Qt::Key_Return}, shown), IDOK);
        ASSERT_FALSE(shown.picture.isNull());
        EXPECT_TRUE(colours(shown.picture).count(c.colour));
        EXPECT_FALSE(colours(plain.picture).count(c.colour));
        EXPECT_GT(shown.picture.width(), plain.picture.width()) << "the icon stands beside the text";
        EXPECT_EQ(shown.beeps, 1);
        if (c.icon == MB_ICONEXCLAMATION)
            shown.picture.save(ARTIFACT_DIR "/message_box_exclamation.png");
    }
    EXPECT_NE(LoadIconA(nullptr, IDI_HAND), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, IDI_HAND), LoadIconA(nullptr, IDI_ERROR));
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}

} // namespace

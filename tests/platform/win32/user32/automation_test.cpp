// The outside's automation over a dialog of every control kind: the tree as the window layer
// has it, and actions that take the same paths as a person's input.
#include "dialog_fixture.h"
#include "test_resources.h"

#include <QImage>
#include <QJsonArray>
#include <QTimer>
#include <QWidget>

namespace {

using ntsim::test::Automate;
using ntsim::test::Automated;

QJsonObject Ask(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject request;
    for (const auto &[name, value] : fields)
        request[name] = value;
    return request;
}

QJsonObject ControlOf(const Automated &tree, int id)
{
    for (const QJsonValue &control : tree.result["controls"].toArray())
        if (control["id"].toInt() == id)
            return control.toObject();
    return {};
}

class AutomationTest : public DialogTest {};

TEST_F(AutomationTest, TreeGivesEachControlInTabOrderWithItsKindStateAndPlace)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        EnableWindow(GetDlgItem(dialog, IDC_OTHER), FALSE);
        ntsim::test::WidgetOf(GetDlgItem(dialog, IDC_B_OUTPUT))->hide();
        CheckDlgButton(dialog, IDC_A_OUTPUT, BST_CHECKED);
        SetFocus(GetDlgItem(dialog, IDC_MESSAGE));
        const Automated tree = Automate(Ask({{"command", "tree"}}));
        ASSERT_EQ(tree.error, "");
        EXPECT_EQ(tree.result["title"].toString(), "Panel");
        EXPECT_TRUE(tree.result["modal"].toBool());

        std::vector<int> order;
        for (const QJsonValue &control : tree.result["controls"].toArray())
            order.push_back(control["id"].toInt());
        EXPECT_EQ(order, (std::vector<int>{IDOK, IDC_A_INPUT, IDC_A_OUTPUT, IDC_A_GROUP, IDC_B_GROUP, IDC_B_INPUT,
                                           IDC_B_OUTPUT, IDC_MESSAGE, IDC_LED, IDC_STATUS, IDC_OTHER, -1}));
        const struct {
            int id;
            const char *kind;
            const char *className;
            const char *text;
            QJsonValue checked, isDefault;
            bool enabled, visible, focused;
        } cases[] = {
            {IDOK, "push button", "Button", "Close", false, true, true, true, false},
            {IDC_A_OUTPUT, "radio button", "Button", "Output", true, QJsonValue::Undefined, true, true, false},
            {IDC_B_OUTPUT, "radio button", "Button", "Output", false, QJsonValue::Undefined, true, false, false},
            {IDC_A_GROUP, "group box", "Button", "Port A", QJsonValue::Undefined, QJsonValue::Undefined, true, true, false},
            {IDC_MESSAGE, "push button", "Button", "Message", false, false, true, true, true},
            {IDC_OTHER, "push button", "Button", "Other", false, false, false, true, false},
            {IDC_STATUS, "static text", "Static", "", QJsonValue::Undefined, QJsonValue::Undefined, true, true, false},
            {-1, "icon", "Static", "", QJsonValue::Undefined, QJsonValue::Undefined, true, true, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.id);
            const QJsonObject control = ControlOf(tree, c.id);
            EXPECT_EQ(control["kind"].toString(), c.kind);
            EXPECT_EQ(control["class"].toString(), c.className);
            EXPECT_EQ(control["text"].toString(), c.text);
            EXPECT_EQ(control["checked"], c.checked);
            EXPECT_EQ(control["default"], c.isDefault);
            EXPECT_EQ(control["enabled"].toBool(), c.enabled);
            EXPECT_EQ(control["visible"].toBool(), c.visible);
            EXPECT_EQ(control["focused"].toBool(), c.focused);
        }
        const QJsonObject close = ControlOf(tree, IDOK);
        EXPECT_EQ(close["dialogUnits"].toObject(), (QJsonObject{{"x", 134}, {"y", 170}, {"width", 50}, {"height", 14}}));
        EXPECT_EQ(close["pixels"].toObject(), (QJsonObject{{"x", 201}, {"y", 276}, {"width", 75}, {"height", 23}}));
        EXPECT_EQ(ControlOf(tree, IDC_LED)["image"].toString(), "icon");

        const Automated shot = Automate(Ask({{"command", "shot"}}));
        const QImage picture = QImage::fromData(shot.data, "PNG");
        EXPECT_EQ(picture.size(), QSize(303, 340));
    });
}

TEST_F(AutomationTest, ClicksAndKeysGoThroughTheDialogManager)
{
    const struct {
        const char *what;
        QJsonObject request;
        std::vector<int> clicked;
        int focusAfter;    // 0: not checked
        const char *error; // a part of the error, or "" for none
        bool refused;
    } cases[] = {
        {"a click by ID moves the focus", Ask({{"command", "click"}, {"control", QString::number(IDC_MESSAGE)}}), {IDC_MESSAGE}, IDC_MESSAGE, "", false},
        {"an ID as a number", Ask({{"command", "click"}, {"control", IDC_MESSAGE}}), {IDC_MESSAGE}, IDC_MESSAGE, "", false},
        {"a click by text, the first in tab order", Ask({{"command", "click"}, {"control", "Output"}}), {IDC_A_OUTPUT}, 0, "", false},
        {"a disabled control does nothing", Ask({{"command", "click"}, {"control", "Other"}}), {}, IDC_LED, "", true},
        {"a hidden control takes no click", Ask({{"command", "click"}, {"control", QString::number(IDC_B_OUTPUT)}}), {}, 0, "hidden", false},
        {"a point outside the control", Ask({{"command", "click"}, {"control", "Message"}, {"x", 500}, {"y", 1}}), {}, 0, "outside", false},
        {"no such control", Ask({{"command", "click"}, {"control", "Nothing"}}), {}, 0, "no control \"Nothing\" in the window \"Panel\"", false},
        {"Tab to the next tab stop past a disabled one", Ask({{"command", "key"}, {"keys", "Tab"}}), {}, IDOK, "", false},
        {"Shift+Tab back", Ask({{"command", "key"}, {"keys", "Shift+Tab"}}), {}, IDC_MESSAGE, "", false},
        {"Space presses the focused button", Ask({{"command", "key"}, {"keys", "Space"}}), {IDC_LED}, IDC_LED, "", false},
        {"Enter answers with the focused push button", Ask({{"command", "key"}, {"keys", "Shift+Tab Enter"}}), {IDC_MESSAGE}, 0, "", false},
        {"Escape is Cancel", Ask({{"command", "key"}, {"keys", "Escape"}}), {IDCANCEL}, 0, "", false},
        {"a key of no name", Ask({{"command", "key"}, {"keys", "Tab Hyper"}}), {}, 0, "\"Hyper\" names no key", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run.commands.clear();
        Run(IDD_PANEL, [&](HWND dialog) {
            EnableWindow(GetDlgItem(dialog, IDC_OTHER), FALSE);
            ntsim::test::WidgetOf(GetDlgItem(dialog, IDC_B_OUTPUT))->hide();
            SetFocus(GetDlgItem(dialog, IDC_LED));
            const Automated done = Automate(c.request);
            if (*c.error)
                EXPECT_NE(done.error.find(c.error), std::string::npos) << done.error;
            else
                EXPECT_EQ(done.error, "");
            EXPECT_EQ(done.result.contains("refused"), c.refused);
            if (c.focusAfter && !run.ended) {
                EXPECT_EQ(GetFocus(), GetDlgItem(dialog, c.focusAfter));
            }
        });
        EXPECT_EQ(ClickedIds(run), c.clicked);
    }
}

TEST_F(AutomationTest, ABoxOverTheDialogTakesTheInputAndIsAnsweredFromOutside)
{
    int answered = 0;
    run.handle = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_COMMAND && LOWORD(wParam) == IDC_MESSAGE) {
            answered = MessageBoxA(hwnd, "Really?", "Question", MB_OKCANCEL);
            return TRUE;
        }
        return -1;
    };
    Automated opening;
    Run(IDD_PANEL, [&](HWND) {
        ntsim::test::WhenModal([&](HWND) {
            const Automated windows = Automate(Ask({{"command", "windows"}}));
            ASSERT_EQ(windows.result["windows"].toArray().size(), 2);
            const QJsonObject dialog = windows.result["windows"][0].toObject();
            const QJsonObject box = windows.result["windows"][1].toObject();
            EXPECT_FALSE(dialog["enabled"].toBool());
            EXPECT_EQ(box["kind"].toString(), "message box");
            EXPECT_EQ(box["text"].toString(), "Really?");
            EXPECT_EQ(box["buttons"].toArray(), (QJsonArray{"OK", "Cancel"}));
            EXPECT_EQ(box["owner"], dialog["handle"]);

            const Automated refused = Automate(Ask({{"command", "click"}, {"window", "Panel"}, {"control", "Close"}}));
            EXPECT_NE(refused.result["refused"].toString().toStdString().find("while \"Question\" is open"),
                      std::string::npos);
            EXPECT_EQ(Automate(Ask({{"command", "text"}})).result["text"].toString(), "Really?");
            EXPECT_EQ(Automate(Ask({{"command", "click"}, {"control", "Cancel"}})).error, "");
        });
        opening = Automate(Ask({{"command", "click"}, {"control", "Message"}}));
    });
    EXPECT_EQ(opening.result["opened"].toObject()["title"].toString(), "Question");
    EXPECT_EQ(answered, IDCANCEL);
    EXPECT_EQ(ClickedIds(run), std::vector<int>{}) << "the click on Close reached the dialog";
}

TEST_F(AutomationTest, AWaitHoldsAtOnceOrWhenTheStateComesOrTimesOutSayingWhatIsThere)
{
    Run(IDD_PANEL, [&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_STATUS, "Port_B(00)");
        auto wait = [](const char *condition, const char *control, const char *pattern, int timeoutMs) {
            return Automate(Ask({{"command", "wait"}, {"condition", condition}, {"control", control},
                                 {"pattern", pattern}, {"timeoutMs", timeoutMs}}));
        };
        EXPECT_EQ(wait("text", "1018", "B\\(00\\)", 0).error, "");
        QTimer::singleShot(30, [dialog] { SetDlgItemTextA(dialog, IDC_STATUS, "Port_B(5a)"); });
        EXPECT_EQ(wait("text", "1018", "Port_B\\(5a\\)", 5000).error, "");
        // A state that lasts no longer than one of the program's events is seen too.
        QTimer::singleShot(30, [dialog] {
            SetDlgItemTextA(dialog, IDC_STATUS, "Port_B(11)");
            SetDlgItemTextA(dialog, IDC_STATUS, "Port_B(5a)");
        });
        EXPECT_EQ(wait("text", "1018", "Port_B\\(11\\)", 5000).error, "");
        EXPECT_EQ(wait("exists", "Other", "", 0).error, "");
        EXPECT_EQ(wait("enabled", "Other", "", 0).error, "");
        EXPECT_EQ(wait("gone", "Nothing", "", 0).error, "");
        // A timeout is the machine's time: the wait ends when the clock reaches it, not before.
        const uint64_t began = clock.NowMs();
        QTimer::singleShot(30, [&] {
            clock.Advance(49);
            QTimer::singleShot(30, [&] { clock.Advance(1); });
        });
        const std::string timedOut = wait("text", "1018", "Port_C", 50).error;
        EXPECT_NE(timedOut.find("timed out after 0.05 s: the text is \"Port_B(5a)\""), std::string::npos) << timedOut;
        EXPECT_EQ(clock.NowMs(), began + 50);
        QTimer::singleShot(30, [&] { clock.Advance(20); });
        EXPECT_NE(wait("checked", "Output", "", 20).error.find("timed out"), std::string::npos);
        EXPECT_NE(wait("text", "1018", "(", 0).error.find("no regular expression"), std::string::npos);
        EXPECT_NE(wait("soon", "1018", "", 0).error.find("none of"), std::string::npos);
    });
}

} // namespace

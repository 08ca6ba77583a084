// The requests of the outside's automation, served on the GUI thread. Actions go in as a
// person's input (input_events.h), so that the dialog manager decides what they do; an action
// that opens a modal box is answered as the box's loop starts, so that the next request (an
// answer to the box) is served inside that loop.
#include "automation.h"

#include "automation_find.h"
#include "input_events.h"
#include "modal.h"

#include <ntsim/clock.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace ntsim::user::automation {
namespace {

// How often a wait looks at the state it waits for.
constexpr int kWaitPollMs = 5;
// A day is 86,400,000 ms; it bounds a wait's timeout before that is cast to whole milliseconds.
constexpr double kLongestWaitMs = 24 * 3600 * 1000.0;

Answer Failure(std::string text)
{
    Answer answer;
    answer.error = std::move(text);
    return answer;
}

// A text field; a control's ID may come as a number too.
QString Field(const QJsonObject &request, const char *name)
{
    // A missing field reads as an empty string, which callers take as "not named". A number with a
    // fraction is no integer, so 1.5 reads as "0".
    const QJsonValue value = request.value(QLatin1String(name));
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

// An action whose input is being delivered; answered once, when the delivery returns or as a
// modal loop that it opened starts.
struct Delivery {
    Respond respond;
    Answer answer;
    bool answered = false;

    // The first call answers and later ones do nothing. The flag is set before `respond` runs, so
    // that a call made from inside the answer cannot send a second one.
    void Send()
    {
        if (answered)
            return;
        answered = true;
        respond(std::move(answer));
    }
};

// Deliveries whose input is running and that no modal loop has answered yet. Deliver adds and
// removes its own; the modal loop observer takes the whole list.
std::vector<std::shared_ptr<Delivery>> &Delivering()
{
    static std::vector<std::shared_ptr<Delivery>> deliveries;
    return deliveries;
}

// Runs `input` while holding the answer back. If the input starts a modal loop, `input` does not
// return until that loop ends, so the observer answers from inside it; otherwise the last line
// here answers. Either way `respond` has been called by the time this returns.
void Deliver(Respond respond, Answer answer, const std::function<void(Delivery &)> &input)
{
    // A static initializer runs once, so the first delivery registers the observer and later ones
    // do not add another.
    static const bool observed = [] {
        AddModalLoopObserver([](HWND modal) {
            std::vector<std::shared_ptr<Delivery>> opened;
            // The list is emptied before anything is sent: an answer may serve another request,
            // which would add to the list while the loop walks it.
            opened.swap(Delivering());
            for (auto &delivery : opened) {
                if (Window *window = FromHandle(modal))
                    delivery->answer.result["opened"] = DescribeWindow(*window);
                delivery->Send();
            }
        });
        return true;
    }();
    (void)observed;
    // Shared between this frame and the list, because the observer may drop the list's entry while
    // `input` still uses the delivery.
    auto delivery = std::make_shared<Delivery>();
    delivery->respond = std::move(respond);
    delivery->answer = std::move(answer);
    Delivering().push_back(delivery);
    input(*delivery);
    // Removed by value, since nested deliveries may have changed the list; nothing is found when
    // the observer has already taken it.
    auto &all = Delivering();
    all.erase(std::remove(all.begin(), all.end(), delivery), all.end());
    delivery->Send();
}

// The window and, when the request names one, its control.
struct Target {
    // Plain pointers, used only up to the delivery of input, which may destroy the window. Actions
    // carry a handle or a QPointer into the delivery instead.
    Window *window = nullptr;
    Window *control = nullptr;
};

// Nothing, with `error` set, when the window or the named control is not found. An empty control
// name leaves `control` null and is an error only when `controlRequired` is set.
std::optional<Target> FindTarget(const QJsonObject &request, bool controlRequired, std::string &error)
{
    Target target;
    target.window = FindWindow(Field(request, "window"), error);
    if (target.window == nullptr)
        return std::nullopt;
    const QString control = Field(request, "control");
    if (control.isEmpty()) {
        if (controlRequired) {
            error = "no control named";
            return std::nullopt;
        }
        return target;
    }
    target.control = FindControl(*target.window, control, error);
    if (target.control == nullptr)
        return std::nullopt;
    return target;
}

// A returned error means that `respond` is untouched and the caller must answer. An empty Answer
// means that Deliver has already answered, and the caller must not.
Answer Click(const QJsonObject &request, const Target &target, const Respond &respond)
{
    Window &control = *target.control;
    if (!IsWindowVisible(control.handle))
        return Failure("the control " + Field(request, "control").toStdString() + " is hidden: no click reaches it");
    const QSize size = control.widget->size();
    QPoint at(size.width() / 2, size.height() / 2);
    // One coordinate is enough to leave the centre, and the other then counts as 0. The edges are
    // exclusive on the far side: in a control 75 pixels wide, x may be 0 to 74.
    if (request.contains(QLatin1String("x")) || request.contains(QLatin1String("y"))) {
        at = QPoint(request.value(QLatin1String("x")).toInt(), request.value(QLatin1String("y")).toInt());
        if (!QRect(QPoint(0, 0), size).contains(at))
            return Failure("the point " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " is outside the control (" +
                           std::to_string(size.width()) + " x " + std::to_string(size.height()) + " pixels)");
    }
    Answer answer;
    if (std::string refused = Refusal(*target.window, &control); !refused.empty())
        answer.result["refused"] = QString::fromStdString(refused);
    // The click is given to the top-level window, so the point changes to its coordinates: 37,11
    // in a control that lies at 10,20 becomes 47,31.
    const QPoint inWindow = control.widget->mapTo(target.window->widget, at);
    const HWND window = target.window->handle;
    Deliver(respond, std::move(answer), [&](Delivery &) { ClickAt(window, inWindow); });
    return {};
}

// Returns as Click does. All the keys are parsed before the first is pressed, so one bad key fails
// the request with nothing typed.
Answer Keys(const QJsonObject &request, const Target &target, const Respond &respond)
{
    std::string error;
    std::optional<std::vector<KeyStroke>> strokes = ParseKeys(Field(request, "keys").toStdString(), error);
    if (!strokes)
        return Failure(error);
    Answer answer;
    // A refusal is reported beside the result and does not stop the input: the keys are still
    // delivered.
    if (std::string refused = Refusal(*target.window, nullptr); !refused.empty())
        answer.result["refused"] = QString::fromStdString(refused);
    const HWND window = target.window->handle;
    const int count = int(strokes->size());
    Deliver(respond, std::move(answer), [&](Delivery &delivery) {
        RequestActivation(window);
        // The window is looked up again before each key, because the key before it may have closed
        // it.
        for (int i = 0; i < count && FromHandle(window); ++i) {
            // Keys after one that opened a modal box are not typed: that box has the keyboard.
            if (delivery.answered)
                break;
            // Counted before the press, because the press may open a modal loop that sends the
            // answer at once. If the second of three keys opens a box, the answer says 2 and the
            // third key is not typed.
            delivery.answer.result["typed"] = i + 1;
            PressKey(window, (*strokes)[size_t(i)].key, (*strokes)[size_t(i)].modifiers);
        }
    });
    return {};
}

// Has no failure of its own, so the caller needs no look at the result: the delivery answers.
Answer Close(const Target &target, const Respond &respond)
{
    Answer answer;
    if (std::string refused = Refusal(*target.window, nullptr); !refused.empty())
        answer.result["refused"] = QString::fromStdString(refused);
    // Becomes null by itself if the widget is destroyed, where a plain pointer would dangle.
    QPointer<QWidget> widget = target.window->widget;
    Deliver(respond, std::move(answer), [&](Delivery &) {
        if (widget)
            widget->close(); // the desktop's close box
    });
    return {};
}

// A message box's text is what it says; any other window's, its title.
QString TextOf(const Target &target)
{
    if (target.control)
        return Title(*target.control);
    // DescribeWindow gives a "text" only for a message box that has a static text; a box without
    // one falls back to its title here.
    const QJsonObject described = DescribeWindow(*target.window);
    return described.contains(QLatin1String("text")) ? described.value(QLatin1String("text")).toString()
                                                     : Title(*target.window);
}

Answer Shot(const Target &target)
{
    QWidget *widget = (target.control ? target.control : target.window)->widget;
    if (widget == nullptr)
        return Failure("the window has nothing drawn");
    // The widget paints itself into the picture, so this works for a window that is covered or
    // drawn offscreen.
    const QImage image = widget->grab().toImage();
    Answer answer;
    QBuffer png(&answer.data);
    png.open(QIODevice::WriteOnly);
    if (!image.save(&png, "PNG"))
        return Failure("the picture could not be made");
    answer.result = {{"width", image.width()}, {"height", image.height()}};
    return answer;
}

// A wait's state: whether it holds, and what is there now (for a wait that times out).
struct Looked {
    bool holds = false;
    std::string now;
};

// Finds the target afresh on each look, since windows come and go during a wait. Without a control
// in the request, the condition is about the window itself.
Looked Look(const QJsonObject &request, const QRegularExpression &pattern)
{
    const QString condition = Field(request, "condition");
    std::string error;
    std::optional<Target> target = FindTarget(request, false, error);
    // Must come before the check for a missing target: here a failed lookup, of the window or of
    // the control, is what the wait is for.
    if (condition == QLatin1String("gone"))
        return {!target, target ? "it is there" : error};
    if (!target)
        return {false, error};
    if (condition == QLatin1String("exists"))
        return {true, {}};
    if (condition == QLatin1String("text")) {
        // The pattern may match anywhere in the text unless it is anchored, and an empty one
        // matches every text.
        const QString text = TextOf(*target);
        return {pattern.match(text).hasMatch(), "the text is \"" + text.toStdString() + "\""};
    }
    const HWND hwnd = (target->control ? target->control : target->window)->handle;
    if (condition == QLatin1String("enabled"))
        return {IsWindowEnabled(hwnd) != FALSE, "it is disabled"};
    if (condition == QLatin1String("visible"))
        return {IsWindowVisible(hwnd) != FALSE, "it is hidden"};
    // checked
    return {SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED, "it is not checked"};
}

// A wait that has not held yet: judged by its timer and at each change of state.
struct Waiting {
    // Kept whole, because each look searches for its window and control again.
    QJsonObject request;
    QRegularExpression pattern;
    Respond respond;
    // In milliseconds of WaitClockMs, not of the timer: on a virtual clock the two can run at
    // different speeds.
    uint64_t deadline = 0;
    double timeoutMs = 0;
    QTimer timer;
};

// Held by pointer because a QTimer can be neither copied nor moved, while the vector shifts its
// elements as waits are erased.
std::vector<std::unique_ptr<Waiting>> &Waits()
{
    static std::vector<std::unique_ptr<Waiting>> waits;
    return waits;
}

// Answers the waits whose state holds or whose time is up. Answers go out after the list is
// settled: an answer may come back here.
void JudgeWaits()
{
    // A look sends window messages, and their handlers may report a change of state. The nested
    // call returns here, or it would erase from the list that the loop below is walking.
    static bool judging = false;
    if (judging)
        return;
    judging = true;
    std::vector<std::pair<Respond, Answer>> answers;
    auto &waits = Waits();
    for (auto it = waits.begin(); it != waits.end();) {
        Waiting &wait = **it;
        const Looked looked = Look(wait.request, wait.pattern);
        // The state counts before the clock: a wait that holds when its time is up still succeeds.
        if (!looked.holds && WaitClockMs() < wait.deadline) {
            ++it;
            continue;
        }
        // The callback is moved out before the erase below destroys the wait that owns it. A
        // timeout of 1500 ms is reported as "1.5 s".
        answers.emplace_back(std::move(wait.respond),
                             looked.holds ? Answer{}
                                          : Failure("the wait timed out after " +
                                                    QString::number(wait.timeoutMs / 1000.0).toStdString() + " s: " + looked.now));
        it = waits.erase(it);
    }
    // Cleared before the answers go out, so that a change of state caused by one of them is judged
    // at once.
    judging = false;
    for (auto &[respond, answer] : answers)
        respond(std::move(answer));
}

// Answers at once for an unknown condition, a bad pattern or a state that already holds; otherwise
// the request joins the list and JudgeWaits answers it.
void Wait(const QJsonObject &request, const Respond &respond)
{
    const QString condition = Field(request, "condition");
    // Must keep step with Look, which takes any condition it does not recognise for "checked".
    static const QStringList known = {"exists", "gone", "text", "enabled", "visible", "checked"};
    if (!known.contains(condition))
        return respond(Failure("a wait for " + condition.toStdString() + ", which is none of " +
                               known.join(QStringLiteral(", ")).toStdString()));
    QRegularExpression pattern(Field(request, "pattern"));
    if (!pattern.isValid())
        return respond(Failure("the pattern \"" + Field(request, "pattern").toStdString() + "\" is no regular expression: " +
                               pattern.errorString().toStdString()));
    if (Look(request, pattern).holds)
        return respond({});
    auto wait = std::make_unique<Waiting>();
    wait->request = request;
    wait->pattern = pattern;
    wait->respond = respond;
    // A day at most: any client may ask, and the deadline must stay a number of the clock's.
    wait->timeoutMs = std::clamp(request.value(QLatin1String("timeoutMs")).toDouble(2000), 0.0, kLongestWaitMs);
    // A timeout that is missing or no number has become 2000 by now, and a negative one 0. The
    // cast drops fractions: 2500.7 adds 2500.
    wait->deadline = WaitClockMs() + uint64_t(wait->timeoutMs);
    // Each tick judges the whole list, not just this wait.
    QObject::connect(&wait->timer, &QTimer::timeout, &JudgeWaits);
    wait->timer.start(kWaitPollMs);
    Waits().push_back(std::move(wait));
}

} // namespace

uint64_t WaitClockMs()
{
    return ntsim::clock::Now() / ntsim::clock::kMillisecond;
}

void StateChanged()
{
    if (!Waits().empty())
        JudgeWaits();
}

// Either answers here or passes `respond` on to a wait or a delivery; each path must end in one
// call.
void Serve(const QJsonObject &request, Respond respond)
{
    const QString command = Field(request, "command");
    if (command == QLatin1String("windows")) {
        QJsonArray windows;
        for (Window *window : TopLevelWindows())
            windows.append(DescribeWindow(*window));
        Answer answer;
        answer.result["windows"] = windows;
        return respond(std::move(answer));
    }
    // Taken before the target is looked up, because a wait may be for a window that does not exist
    // yet.
    if (command == QLatin1String("wait"))
        return Wait(request, respond);

    // The other commands work on the window when no control is named.
    static const QStringList needControl = {"click", "state"};
    std::string error;
    std::optional<Target> target = FindTarget(request, needControl.contains(command), error);
    if (!target)
        return respond(Failure(error));
    Answer answer;
    if (command == QLatin1String("tree")) {
        answer.result = DescribeWindow(*target->window);
        QJsonArray controls;
        for (const Window *control : target->window->children)
            controls.append(DescribeControl(*control));
        answer.result["controls"] = controls;
    } else if (command == QLatin1String("state")) {
        answer.result = DescribeControl(*target->control);
    } else if (command == QLatin1String("text")) {
        answer.result["text"] = TextOf(*target);
    } else if (command == QLatin1String("shot")) {
        answer = Shot(*target);
    } else if (command == QLatin1String("click")) {
        // On an error nothing was delivered, so it falls through to the answer at the end.
        answer = Click(request, *target, respond);
        if (answer.error.empty())
            return; // answered by the delivery
    } else if (command == QLatin1String("key")) {
        answer = Keys(request, *target, respond);
        if (answer.error.empty())
            return;
    } else if (command == QLatin1String("close")) {
        Close(*target, respond);
        return;
    } else {
        // Reached only when the target was found; otherwise the lookup's error has been the
        // answer.
        answer = Failure("a request for \"" + command.toStdString() + "\", which this program does not know");
    }
    respond(std::move(answer));
}

} // namespace ntsim::user::automation

/*
 * Carries out the `ui` commands by sending JSON requests over a link to the host and turning the
 * answers into output and an exit status. Most commands build a request and hand it to Ask, which
 * connects anew, picks the program and filters out failures; PrintAnswer then serves the reads and
 * ActionDone the actions. RunUiList is the exception: it keeps one link and asks program after
 * program. A `status` argument is written only on failure, so callers start it at kDone and return
 * it when no answer came.
 */
#include "ui_commands.h"

#include "outside_host.h"
#include "timeout_clock.h"

#include <ntsim/host_windows.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace ntsim::tool {
namespace {

using namespace std::chrono_literals;

// How long a program may take to answer (beyond a wait's own time) before it counts as hung.
constexpr auto kAnswerGrace = 10s;
// How long a wait lasts without --timeout. The grace above is added to it, so by default the link
// gives up after 12 seconds.
constexpr auto kWaitTimeout = 2s;

void SayUi(const std::string &text) { fprintf(stderr, "ntsim ui: %s\n", text.c_str()); }

// A QJsonDocument holds an object or an array, hence the two ways; another kind of value would
// print as an empty array. The compact form keeps the output on one line.
std::string Print(const QJsonValue &value)
{
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString()
                            : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
}

// A connection to the host and the program that the settings choose.
struct UiLink {
    // Kept along with the link so that later errors can name the setting that chose the socket.
    SocketChoice socket;
    std::unique_ptr<host::WindowsLink> link;
    // Stays 0 when no --program was given, which leaves the choice to the other end of the link.
    uint32_t program = 0;
};

std::optional<UiLink> Connect(const UiSettings &settings, int &status)
{
    UiLink ui{ChooseSocket(settings.socketOption), nullptr, 0};
    std::string why;
    ui.link = host::WindowsLink::Connect(ui.socket.path, why);
    if (!ui.link) {
        SayAbout(ui.socket.setting, "no host to talk to: " + why);
        status = kSetting;
        return std::nullopt;
    }
    if (settings.program.empty())
        return ui;
    char *end = nullptr;
    // strtoul reports an overflow only through errno, so it has to be cleared first. The text
    // counts as a process id only if all of it is a number from 1 to 0xffffffff: `42` is an id,
    // while `42abc`, `0` and `4294967296` are looked up as names. Whether a program has that id
    // isn't checked here.
    errno = 0;
    const unsigned long pid = std::strtoul(settings.program.c_str(), &end, 10);
    if (*end == '\0' && errno == 0 && pid > 0 && pid <= 0xffffffffUL) {
        ui.program = uint32_t(pid);
        return ui;
    }
    auto programs = ui.link->Programs(why);
    if (!programs) {
        SayAbout(ui.socket.setting, why);
        status = kFailed;
        return std::nullopt;
    }
    std::vector<uint32_t> named;
    for (const host::ProgramWithWindows &program : *programs)
        if (program.name == settings.program)
            named.push_back(program.processId);
    // The name must match exactly, and just one program may have it: with two of them a choice
    // here would be arbitrary.
    if (named.size() != 1) {
        SayAbout("--program " + settings.program, named.empty() ? "no program of that name has windows on the host"
                                                                 : "more than one program of that name has windows: give its process id");
        status = kSetting;
        return std::nullopt;
    }
    ui.program = named.front();
    return ui;
}

// What a program sent back: the JSON object, and the raw bytes beside it, which RunUiShot writes
// out as the picture.
struct Answered {
    QJsonObject result;
    std::vector<std::byte> data;
};

// Sends the request and reads the answer; nothing after one line on standard error, with the
// status in `status`.
// `answerWithin`: how long the program may take, by default --timeout's time.
std::optional<Answered> Ask(const UiSettings &settings, QJsonObject request, int &status,
                            std::optional<std::chrono::milliseconds> answerWithin = std::nullopt)
{
    std::optional<UiLink> ui = Connect(settings, status);
    if (!ui)
        return std::nullopt;
    // Added here for all requests that pass through, so the commands don't deal with --window
    // themselves.
    if (!settings.window.empty())
        request["window"] = QString::fromStdString(settings.window);
    std::string why;
    // The limit is the caller's if it gave one, else --timeout, else the 10 seconds of grace.
    auto answer = ui->link->Ask(ui->program, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(),
                                answerWithin.value_or(settings.timeout.value_or(kAnswerGrace)), why);
    if (!answer) {
        SayUi(why);
        // The status hangs on the wording of the link's message: only one that begins with "no
        // program" counts as a bad setting. A change to that text changes the exit status.
        status = why.find("no program") == 0 ? kSetting : kFailed;
        return std::nullopt;
    }
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(answer->json), &error);
    // Text that doesn't parse gives an empty document, so this catches broken JSON as well as an
    // array.
    if (!document.isObject()) {
        SayUi("the program's answer is no JSON object");
        status = kFailed;
        return std::nullopt;
    }
    QJsonObject result = document.object();
    // An answer that arrived can still be a failure: the program reports its own in an `error`
    // member.
    if (result.contains(QLatin1String("error"))) {
        SayUi(result.value(QLatin1String("error")).toString().toStdString());
        status = kFailed;
        return std::nullopt;
    }
    return Answered{result, std::move(answer->data)};
}

// An action's answer: refused input is a failure that says why.
int ActionDone(const Answered &answer, const char *action)
{
    // A missing member reads as an empty string, so an answer without `refused` counts as done.
    const QString refused = answer.result.value(QLatin1String("refused")).toString();
    if (refused.isEmpty())
        return kDone;
    SayUi(std::string(action) + " did nothing: " + refused.toStdString());
    return kFailed;
}

std::string Quoted(const QString &text) { return "\"" + text.toStdString() + "\""; }

// Names the members that are true, in the order given: with enabled and visible true it gives
// `enabled,visible`. A missing member counts as false, and `-` keeps the column from being blank
// when none is set.
std::string Flags(const QJsonObject &item, std::initializer_list<const char *> names)
{
    std::string flags;
    for (const char *name : names)
        if (item.value(QLatin1String(name)).toBool())
            flags += std::string(flags.empty() ? "" : ",") + name;
    return flags.empty() ? "-" : flags;
}

// Gives place and size as `7,14 50x12`; a missing field shows as 0.
std::string Rect(const QJsonObject &rect)
{
    auto n = [&](const char *field) { return std::to_string(rect.value(QLatin1String(field)).toInt()); };
    return n("x") + "," + n("y") + " " + n("width") + "x" + n("height");
}

void PrintWindow(const QJsonObject &window, const char *indent)
{
    std::string line = std::string(indent) + window["handle"].toString().toStdString() + "  " +
                       Quoted(window["title"].toString()) + "  " + window["class"].toString().toStdString() + "  " +
                       window["kind"].toString().toStdString() + "  " +
                       Flags(window, {"modal", "enabled", "visible"});
    // Only a window whose answer carries a text gets this part. Buttons OK and Cancel come out as
    // `[OK] [Cancel]`; without buttons a bare `[]` is left.
    if (window.contains(QLatin1String("text"))) {
        line += "  " + Quoted(window["text"].toString());
        QStringList buttons;
        for (const QJsonValue &button : window["buttons"].toArray())
            buttons << button.toString();
        line += "  [" + buttons.join(QStringLiteral("] [")).toStdString() + "]";
    }
    printf("%s\n", line.c_str());
}

// An empty control is left out altogether, not sent as an empty name.
QJsonObject Request(const char *command, const std::string &control)
{
    QJsonObject request{{"command", command}};
    if (!control.empty())
        request["control"] = QString::fromStdString(control);
    return request;
}

// A read's answer printed: as JSON, or as `plain` says it for people.
int PrintAnswer(const UiSettings &settings, const QJsonObject &request,
                const std::function<std::string(const QJsonObject &)> &plain)
{
    int status = kDone;
    auto answer = Ask(settings, request, status);
    if (!answer)
        return status;
    // JSON gives the whole result, with fields that `plain` may leave out.
    printf("%s\n", (settings.json ? Print(answer->result) : plain(answer->result)).c_str());
    return kDone;
}

} // namespace

int RunUiList(const UiSettings &settings)
{
    int status = kDone;
    // Only the socket is passed on. With the program set, Connect would refuse a name that two
    // programs share, while the list shows them both. The fields are filled by position, so this
    // line depends on their order in UiSettings.
    std::optional<UiLink> ui = Connect(UiSettings{settings.socketOption, {}, {}, false, {}}, status);
    if (!ui)
        return status;
    std::string why;
    auto programs = ui->link->Programs(why);
    if (!programs) {
        SayAbout(ui->socket.setting, why);
        return kFailed;
    }
    QJsonArray listed;
    for (const host::ProgramWithWindows &program : *programs) {
        // Here --program is a filter, by name or by decimal process id. If nothing matches, the
        // list is empty and the status is still kDone.
        if (!settings.program.empty() && settings.program != program.name &&
            settings.program != std::to_string(program.processId))
            continue;
        // Each program gets the full time, one after the other: three that don't answer can take
        // 30 seconds by default. Ask isn't used, as it would connect again for each program and
        // turn one failure into an error.
        auto answer = ui->link->Ask(program.processId, R"({"command":"windows"})",
                                    settings.timeout.value_or(kAnswerGrace), why);
        // Stays empty if the program doesn't answer, so that program is still listed, with no
        // windows.
        QJsonObject windows;
        if (answer)
            windows = QJsonDocument::fromJson(QByteArray::fromStdString(answer->json)).object();
        // QJsonValue has no constructor for an unsigned number; qint64 holds any 32-bit id.
        QJsonObject entry{{"processId", qint64(program.processId)},
                          {"name", QString::fromStdString(program.name)},
                          {"windows", windows.value(QLatin1String("windows")).toArray()}};
        listed.append(entry);
        // JSON waits for the end to be a single line, while the plain list is printed program by
        // program.
        if (settings.json)
            continue;
        printf("%u %s\n", program.processId, program.name.c_str());
        for (const QJsonValue &window : entry["windows"].toArray())
            PrintWindow(window.toObject(), "  ");
    }
    if (settings.json)
        printf("%s\n", Print(QJsonObject{{"programs", listed}}).c_str());
    return kDone;
}

int RunUiTree(const UiSettings &settings)
{
    int status = kDone;
    auto answer = Ask(settings, {{"command", "tree"}}, status);
    if (!answer)
        return status;
    if (settings.json) {
        printf("%s\n", Print(answer->result).c_str());
        return kDone;
    }
    PrintWindow(answer->result, "");
    for (const QJsonValue &value : answer->result["controls"].toArray()) {
        const QJsonObject control = value.toObject();
        // The widths are minimums: a longer text pushes the later columns to the right and isn't
        // cut.
        printf("  %-6d %-7s %-12s %-20s %-32s dlu %-14s px %s\n", control["id"].toInt(),
               control["class"].toString().toStdString().c_str(), control["kind"].toString().toStdString().c_str(),
               Quoted(control["text"].toString()).c_str(),
               Flags(control, {"checked", "enabled", "visible", "focused", "default"}).c_str(),
               Rect(control["dialogUnits"].toObject()).c_str(), Rect(control["pixels"].toObject()).c_str());
    }
    return kDone;
}

int RunUiClick(const UiSettings &settings, const std::string &control, const std::string &at)
{
    QJsonObject request{{"command", "click"}, {"control", QString::fromStdString(control)}};
    if (!at.empty()) {
        int x = 0, y = 0;
        char rest = 0;
        // The extra %c catches anything after the numbers: `10,20` converts 2 fields and passes,
        // `10,20x` converts 3 and `10` only 1, so both are refused. This happens before any
        // connection is made.
        if (sscanf(at.c_str(), "%d,%d%c", &x, &y, &rest) != 2) {
            SayAbout("--at " + at, "a point is X,Y in pixels from the control's top left corner");
            return kUsage;
        }
        request["x"] = x;
        request["y"] = y;
    }
    int status = kDone;
    auto answer = Ask(settings, request, status);
    return answer ? ActionDone(*answer, "the click") : status;
}

int RunUiKey(const UiSettings &settings, const std::string &keys)
{
    int status = kDone;
    // The keys go out as they were typed; their names aren't checked on this side.
    auto answer = Ask(settings, {{"command", "key"}, {"keys", QString::fromStdString(keys)}}, status);
    return answer ? ActionDone(*answer, "the keys") : status;
}

int RunUiClose(const UiSettings &settings)
{
    int status = kDone;
    auto answer = Ask(settings, {{"command", "close"}}, status);
    // Done means that the program reported no refusal; whether the window has gone is a question
    // for `wait --gone`.
    return answer ? ActionDone(*answer, "the close box") : status;
}

int RunUiText(const UiSettings &settings, const std::string &control)
{
    return PrintAnswer(settings, Request("text", control),
                       [](const QJsonObject &result) { return result["text"].toString().toStdString(); });
}

int RunUiState(const UiSettings &settings, const std::string &control)
{
    return PrintAnswer(settings, Request("state", control), [](const QJsonObject &result) {
        return Flags(result, {"checked", "enabled", "visible", "focused", "default"});
    });
}

int RunUiShot(const UiSettings &settings, const std::string &file, const std::string &control)
{
    int status = kDone;
    // Asked before the file is opened, so a request that fails leaves an existing file as it was.
    auto answer = Ask(settings, Request("shot", control), status);
    if (!answer)
        return status;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(answer->data.data()), std::streamsize(answer->data.size()));
    // Closed before the test, because buffered bytes may fail to reach the disk only now, and the
    // stream's state then shows it.
    out.close();
    if (!out) {
        SayAbout(file, "cannot be written");
        std::remove(file.c_str());
        return kSetting;
    }
    return kDone;
}

int RunUiWait(const UiSettings &settings, const UiWait &wait)
{
    const std::chrono::milliseconds timeout = settings.timeout.value_or(kWaitTimeout);
    QJsonObject request{{"command", "wait"}, {"timeoutMs", double(timeout.count())}};
    // Each flag adds 0 or 1. None or several conditions are a usage error, found before the host
    // is contacted.
    const int conditions = int(wait.text.has_value()) + wait.checked + wait.enabled + wait.visible + wait.exists + wait.gone;
    if (conditions != 1) {
        SayUi("a wait takes one of --text, --checked, --enabled, --visible, --exists, --gone");
        return kUsage;
    }
    if (wait.text) {
        request["condition"] = "text";
        request["pattern"] = QString::fromStdString(*wait.text);
    }
    // Exactly one condition is set at this point, so the order of the chain doesn't matter, and
    // `text` is what remains when no flag is.
    const char *condition = wait.checked ? "checked" : wait.enabled ? "enabled" : wait.visible ? "visible"
                            : wait.exists ? "exists" : wait.gone ? "gone" : "text";
    request["condition"] = condition;
    if (!wait.control.empty())
        request["control"] = QString::fromStdString(wait.control);
    int status = kDone;
    // On a virtual clock the program judges the timeout in the machine's time, which only an
    // advance moves: no real time may end the wait before it does.
    const bool machineTime = TimeoutClock(ChooseSocket(settings.socketOption).path).IsVirtual();
    // The program itself ends the wait after timeoutMs, so the link must hold out longer to
    // receive that answer: `--timeout 500ms` gives it 10.5 seconds. Without this argument Ask
    // would use --timeout alone and could give up at the same moment as the program. On a virtual
    // clock, 24 hours take the place of no limit.
    auto answer = Ask(settings, request, status,
                      machineTime ? std::chrono::milliseconds(std::chrono::hours(24)) : timeout + kAnswerGrace);
    return answer ? kDone : status;
}

} // namespace ntsim::tool

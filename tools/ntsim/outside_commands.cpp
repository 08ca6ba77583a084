#include "outside_commands.h"

#include "line_syntax.h"
#include "lines_table.h"
#include "outside_host.h"
#include "stimulus_syntax.h"
#include "timeout_clock.h"
#include "trace_file.h"
#include "vcd_writer.h"
#include "watch_line.h"

#include <usage.h>

#include <ntsim/host_clock.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cinttypes>
#include <sstream>

namespace ntsim::tool {
namespace {

using namespace std::chrono_literals;

// How long a record that has ended waits for the events the host is still sending, and for how
// long at most, in seconds, should they keep coming.
constexpr auto kLastEventsWait = 100ms;
constexpr double kLastEventsLimit = 1.0;

volatile sig_atomic_t g_interrupted = 0;

void NoteInterrupt(int) { g_interrupted = 1; }

// SIGINT and SIGTERM end a watch, a record or a follow in good order instead of killing it: the
// poll for what comes next returns, the loop sees the flag, and the command exits 0 (it did what
// it was asked until it was asked to stop).
void EndOnInterrupt()
{
    struct sigaction action{};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// "A0=1 B=0x5a".
std::string Joined(const std::vector<std::string> &words)
{
    std::string joined;
    for (const std::string &word : words)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// "0.200 s", "12.345 s".
std::string FormatSeconds(double seconds)
{
    char text[32];
    snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

int UsageError(const char *command, const std::string &error)
{
    return tool_usage::SayUsageError("ntsim", command, error);
}

// Reads a command's words with `parse` before the host is asked, so that a word that cannot mean
// anything is a usage error without one, and again with the names that the host's machine file
// gives. The link to the host (and the board --board names), or none with `status` the exit
// status to end with, after one line on standard error.
template <class Parse>
HostLink ConnectForWords(const char *command, const OutsideSettings &settings, Naming &naming, const Parse &parse,
                         int &status)
{
    std::string error;
    if (!parse(error) && !naming.Wanted()) {
        status = UsageError(command, error);
        return {};
    }
    HostLink link = ConnectToBoard(settings.socketOption, settings.board, status);
    if (!link)
        return link;
    std::string why;
    auto names = link->ReadNames(std::nullopt, why);
    if (!names) {
        status = link.RequestFailed(settings.board, why);
        link.link.reset();
        return link;
    }
    naming.Learn(std::move(*names));
    if (!parse(error)) {
        status = UsageError(command, error);
        link.link.reset();
    }
    return link;
}

int Drive(const HostLink &link, const Naming &naming, const std::vector<OutsideDrive> &drives)
{
    const unsigned board = naming.Board();
    std::string why;
    auto after = link->Drive(board, drives, why);
    if (!after)
        return link.RequestFailed(board, why);
    for (const std::string &kept : LinesKeptByBoard(drives, board, after->lines, naming.Names()))
        fprintf(stderr, "ntsim: %s\n", kept.c_str());
    return kDone;
}

// Has the host play `plan` until it was played or a signal ends the command, or leaves it to
// the host (see outside_commands.h).
int Play(const HostLink &link, const Naming &naming, const host::TimedPlan &plan, const OutsideSettings &settings,
         const char *command)
{
    if (settings.detach.value_or(false) && plan.rounds == 0)
        return UsageError(command, "--detach: the plan repeats until it is ended, and nothing would end it");
    const unsigned board = naming.Board();
    std::string why;
    if (settings.detach.value_or(plan.rounds != 0 && TimeoutClock(link.socket.path).IsVirtual())) {
        if (!link->KeepPlan(board, plan, why))
            return link.RequestFailed(board, why);
        return kDone;
    }
    EndOnInterrupt();
    host::OutsideLink::Played played;
    switch (link->PlayPlan(board, plan, played, why, [] { return g_interrupted != 0; })) {
    case host::OutsideLink::Play::Played:
    case host::OutsideLink::Play::Stopped: return kDone;
    case host::OutsideLink::Play::Failed: break;
    }
    return link.RequestFailed(board, why);
}

} // namespace

int RunLines(const OutsideSettings &settings, bool json)
{
    auto link = ConnectToHost(settings.socketOption);
    if (!link)
        return kSetting;
    std::string why;
    auto boards = link->ReadLines(settings.board, why);
    if (!boards)
        return link.RequestFailed(settings.board, why);
    auto settingsOf = link->ReadBoards(why);
    if (!settingsOf)
        return link.RequestFailed(settings.board, why);
    std::erase_if(*settingsOf, [&](const host::BoardSettingsOf &of) { return settings.board && of.board != *settings.board; });
    auto names = link->ReadNames(settings.board, why);
    if (!names)
        return link.RequestFailed(settings.board, why);
    std::string text = json ? LinesJson(*boards, *settingsOf, *names) : LinesTable(*boards, *settingsOf, *names);
    fwrite(text.data(), 1, text.size(), stdout);
    return fflush(stdout) == 0 ? kDone : kFailed;
}

int RunSet(const OutsideSettings &settings, const std::vector<std::string> &words)
{
    Naming naming(settings.board);
    std::optional<std::vector<OutsideDrive>> drives;
    int status = kDone;
    auto link = ConnectForWords(
        "set", settings, naming, [&](std::string &error) { return !!(drives = ParseAssignments(words, naming, error)); },
        status);
    return link ? Drive(link, naming, *drives) : status;
}

int RunRelease(const OutsideSettings &settings, const std::vector<std::string> &words)
{
    static const std::vector<std::string> kEveryPort{"A", "B", "C"};
    Naming naming(settings.board);
    std::optional<std::vector<OutsideDrive>> drives;
    int status = kDone;
    auto link = ConnectForWords(
        "release", settings, naming,
        [&](std::string &error) { return !!(drives = ParseReleases(words.empty() ? kEveryPort : words, naming, error)); },
        status);
    return link ? Drive(link, naming, *drives) : status;
}

int RunWatch(const OutsideSettings &settings, const WatchSettings &watch)
{
    std::string error;
    std::optional<std::chrono::nanoseconds> idle = std::chrono::nanoseconds(-1);
    if (!watch.idleTimeout.empty() && !(idle = ParseDuration(watch.idleTimeout, error)))
        return UsageError("watch", "--idle-timeout " + error);
    if (watch.edge != "rising" && watch.edge != "falling" && watch.edge != "both")
        return UsageError("watch", "--edge " + watch.edge + ": an edge is rising, falling or both");
    Naming naming(settings.board);
    std::optional<LineFilter> filter;
    int status = kDone;
    auto link = ConnectForWords(
        "watch", settings, naming,
        [&](std::string &why) { return !!(filter = LineFilter::Parse(watch.words, naming, why)); }, status);
    if (!link)
        return status;
    const std::optional<unsigned> &count = watch.count;
    // The level after the edges shown: 1 rising, 0 falling, 2 both.
    const unsigned edgeTo = watch.edge == "rising" ? 1 : watch.edge == "falling" ? 0 : 2;
    std::string why;
    EndOnInterrupt();
    auto start = link->Watch(true, false, why);
    if (!start)
        return link.RequestFailed(settings.board, why);
    std::optional<TimeoutClock> sinceShown;
    if (idle->count() >= 0)
        sinceShown.emplace(link.socket.path);
    // From this line on every change is shown: a script starts its stimulus after it.
    fprintf(stderr, "ntsim: watching since %s of the host's clock\n", FormatSeconds(start->nanoseconds / 1e9).c_str());
    setvbuf(stdout, nullptr, _IOLBF, 0);
    unsigned shown = 0;
    std::vector<host::OutsideEvent> events;
    while (!g_interrupted && (!count || shown < *count)) {
        if (sinceShown && sinceShown->Elapsed() >= *idle)
            break;
        uint32_t lost = 0;
        auto next = link->NextEvents(events, lost, 20ms, why);
        if (next == host::OutsideLink::Next::Ended) {
            link.Say(why);
            if (!link->HostStopped())
                status = kFailed;
            break;
        }
        // The watch goes on: what was lost is said where it was lost, and the end says so too.
        if (lost) {
            link.Say(std::to_string(lost) + " events were lost: the host does not wait for a watcher "
                                            "that reads too slowly");
            status = kFailed;
        }
        for (const host::OutsideEvent &event : events) {
            if (event.isCycle || (settings.board && event.board != *settings.board) ||
                !filter->Matches(event.board, event.change.port, event.change.bit) || (edgeTo < 2 && event.change.to != edgeTo))
                continue;
            if (sinceShown)
                sinceShown->Mark();
            printf("%s\n",
                   (watch.json ? WatchJson : WatchLine)(event.nanoseconds, event.board, event.change, naming.Names())
                       .c_str());
            if (count && ++shown == *count)
                break;
        }
    }
    return fflush(stdout) == 0 ? status : kFailed;
}

int RunRecord(const OutsideSettings &settings, const std::string &vcdFile, std::optional<double> seconds,
              bool vectors)
{
    const std::string setting = "--vcd " + vcdFile;
    if (seconds && !(*seconds > 0)) {
        char given[32];
        snprintf(given, sizeof given, "%g", *seconds);
        return UsageError("record", std::string("--seconds ") + given + ": a recording lasts more than 0 seconds");
    }
    auto link = ConnectToHost(settings.socketOption);
    if (!link)
        return kSetting;
    TraceFile file;
    std::string why;
    if (!file.Open(vcdFile, why)) {
        SayAbout(setting, why);
        file.Discard();
        return kSetting;
    }
    auto names = link->ReadNames(std::nullopt, why);
    if (!names) {
        file.Discard();
        return link.RequestFailed(settings.board, why);
    }
    EndOnInterrupt();
    auto start = link->Watch(true, true, why);
    if (!start) {
        file.Discard();
        return link.RequestFailed(settings.board, why);
    }
    std::vector<VcdWriter::Board> boards;
    for (const host::BoardLines &board : start->boards) {
        VcdWriter::Board dumped{board.board, {}};
        for (unsigned index = 0; index < kLineCount; ++index) {
            dumped.levels[index] = board.lines[index].level;
            dumped.lineNames[index] = NameOf(*names, board.board, index / Ppi8255::kBitsPerPort,
                                             1u << (index % Ppi8255::kBitsPerPort));
        }
        for (unsigned port = 0; port < kPortCount; ++port)
            dumped.portNames[port] = NameOf(*names, board.board, port, 0xFF);
        boards.push_back(dumped);
    }
    // The trace is made in memory and handed to the target after each batch of events: a target
    // that stops taking it is known at once.
    std::ostringstream text;
    auto handOver = [&] {
        std::string bytes = text.str();
        text.str({});
        return file.Write(bytes, why);
    };
    VcdWriter vcd(text, boards, start->nanoseconds, "ntsim record: the lines and bus cycles of each board", vectors);
    // The header is in the file once the host is listening: a script can wait for it.
    if (!handOver()) {
        SayAbout(setting, why);
        file.Discard();
        return kSetting;
    }
    fprintf(stderr, "ntsim: recording to %s: %s\n", file.IsStandardOutput() ? "standard output" : vcdFile.c_str(),
            seconds ? ("for " + FormatSeconds(*seconds)).c_str() : "until SIGINT or SIGTERM");
    // --seconds counts the machine's time: on a virtual clock the record lasts until an advance
    // has moved the clock that far past its start, and holds what happened up to then alone.
    TimeoutClock clock(link.socket.path);
    clock.MarkAt(start->nanoseconds);
    const auto span = std::chrono::nanoseconds(seconds ? static_cast<int64_t>(std::llround(*seconds * 1e9)) : 0);
    const uint64_t spanEnd = start->nanoseconds + static_cast<uint64_t>(span.count());
    const auto began = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    uint64_t last = start->nanoseconds;
    uint64_t recorded = 0;
    int status = kDone;
    std::vector<host::OutsideEvent> events;
    // Once the recording is over, what the host already sent or is sending still goes in: the
    // events of the last moments come as the ending's, until none has come for a while.
    bool ending = false, spanOver = false;
    double stopped = 0;
    for (;;) {
        if (!ending && (g_interrupted || (seconds && (spanOver = clock.Elapsed() >= span)))) {
            ending = true;
            stopped = elapsed();
        }
        uint32_t lost = 0;
        auto next = link->NextEvents(events, lost, ending ? kLastEventsWait : 50ms, why);
        if (ending && (next == host::OutsideLink::Next::TimedOut || elapsed() > stopped + kLastEventsLimit))
            break;
        if (next == host::OutsideLink::Next::Ended) {
            link.Say(why);
            if (!link->HostStopped())
                status = kFailed;
            if (!ending)
                stopped = elapsed();
            break;
        }
        if (lost) {
            link.Say(std::to_string(lost) + " events were lost: the host does not wait for a "
                                                            "recorder that writes too slowly; the trace has a gap");
            status = kFailed;
        }
        for (const host::OutsideEvent &event : events) {
            // What an advance did past the span's end is after the record.
            if (clock.IsVirtual() && seconds && event.nanoseconds > spanEnd)
                continue;
            if (event.isCycle)
                vcd.Cycle(event.nanoseconds, event.board, event.cycle.offset, event.cycle.value, event.cycle.write);
            else
                vcd.LineChanged(event.nanoseconds, event.board, event.change.port, event.change.bit, event.change.to);
            last = event.nanoseconds;
            ++recorded;
        }
        if (!handOver()) {
            SayAbout(setting, why);
            return kFailed;
        }
    }
    // The dump ends when the recording did, as the host's clock tells it (a virtual clock moves
    // only when asked: its time then, not the real time that went by).
    uint64_t end = start->nanoseconds + static_cast<uint64_t>(stopped * 1e9);
    if (clock.IsVirtual()) {
        end = spanOver ? spanEnd : clock.MachineNow();
        stopped = static_cast<double>(end - start->nanoseconds) / 1e9;
    }
    vcd.Finish(std::max(end, last));
    if (!handOver() || !file.Close(why)) {
        SayAbout(setting, why);
        return kFailed;
    }
    fprintf(stderr, "ntsim: recorded %" PRIu64 " events in %s to %s\n", recorded, FormatSeconds(stopped).c_str(),
            file.IsStandardOutput() ? "standard output" : vcdFile.c_str());
    return status;
}

int RunWait(const OutsideSettings &settings, const std::vector<std::string> &words, const std::string &timeout,
            bool json)
{
    std::string error;
    std::optional<std::chrono::nanoseconds> limit = std::chrono::nanoseconds(-1);
    if (!timeout.empty() && !(limit = ParseDuration(timeout, error)))
        return UsageError("wait", "--timeout " + error);
    Naming naming(settings.board);
    std::optional<std::vector<OutsideDrive>> conditions;
    int status = kDone;
    auto link = ConnectForWords(
        "wait", settings, naming,
        [&](std::string &why) { return !!(conditions = ParseAssignments(words, naming, why)); }, status);
    if (!link)
        return status;
    EndOnInterrupt();
    const unsigned board = naming.Board();
    uint64_t held = 0;
    std::string why;
    // The timeout is judged here, on the host's clock when it is virtual.
    TimeoutClock clock(link.socket.path);
    bool timedOut = false;
    auto stopped = [&] {
        timedOut = clock.IsVirtual() && limit->count() >= 0 && clock.Elapsed() >= *limit;
        return g_interrupted != 0 || timedOut;
    };
    switch (link->WaitFor(board, *conditions, clock.IsVirtual() ? std::chrono::nanoseconds(-1) : *limit, held, why,
                          stopped)) {
    case host::OutsideLink::Wait::Held:
        if (json)
            printf("{\"held\":true,\"time\":%" PRIu64 ".%09" PRIu64 "}\n", held / 1000000000, held % 1000000000);
        return fflush(stdout) == 0 ? kDone : kFailed;
    case host::OutsideLink::Wait::TimedOut:
        if (json)
            printf("{\"held\":false}\n");
        fprintf(stderr, "ntsim: wait: %s: the lines did not hold %s\n", Joined(words).c_str(),
                g_interrupted && !timedOut ? "before the wait was ended" : ("within " + timeout).c_str());
        return kFailed;
    case host::OutsideLink::Wait::Failed: break;
    }
    return link.RequestFailed(board, why);
}

int RunPulse(const OutsideSettings &settings, const std::vector<std::string> &words, const std::string &length)
{
    std::string error;
    auto duration = ParseDuration(length, error);
    if (!duration)
        return UsageError("pulse", "--for " + error);
    Naming naming(settings.board);
    std::optional<host::TimedPlan> plan;
    int status = kDone;
    auto link = ConnectForWords(
        "pulse", settings, naming,
        [&](std::string &why) { return !!(plan = PulsePlan(words, *duration, naming, why)); }, status);
    return link ? Play(link, naming, *plan, settings, "pulse") : status;
}

int RunToggle(const OutsideSettings &settings, const std::vector<std::string> &words, const std::string &periods)
{
    Naming naming(settings.board);
    std::optional<host::TimedPlan> plan;
    int status = kDone;
    auto link = ConnectForWords(
        "set", settings, naming, [&](std::string &why) { return !!(plan = TogglePlan(periods, words, naming, why)); },
        status);
    return link ? Play(link, naming, *plan, settings, "set") : status;
}

int RunSequence(const OutsideSettings &settings, const std::string &file)
{
    std::string text;
    {
        std::FILE *in = file == "-" ? stdin : std::fopen(file.c_str(), "r");
        if (in == nullptr) {
            SayAbout(file, std::string("cannot read it: ") + strerror(errno));
            return kSetting;
        }
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
            text.append(buffer, n);
        if (in != stdin)
            std::fclose(in);
    }
    const std::string source = file == "-" ? std::string("standard input") : file;
    Naming naming(settings.board);
    std::optional<host::TimedPlan> plan;
    int status = kDone;
    auto link = ConnectForWords(
        "sequence", settings, naming,
        [&](std::string &why) {
            if (!(plan = SequencePlan(text, naming, why)))
                why = source + ": " + why;
            return !!plan;
        },
        status);
    return link ? Play(link, naming, *plan, settings, "sequence") : status;
}

int RunDbg(const OutsideSettings &settings, bool follow)
{
    auto link = ConnectToHost(settings.socketOption);
    if (!link)
        return kSetting;
    std::string why;
    bool written = true;
    EndOnInterrupt();
    bool done = link->ReadDebug(
        follow,
        [&](std::string_view text) {
            written = fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0;
            return written;
        },
        why, [] { return g_interrupted != 0; });
    if (!done) {
        link.Say(why);
        return kFailed;
    }
    return written ? kDone : kFailed;
}

} // namespace ntsim::tool

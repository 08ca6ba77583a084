// `ntsim shell`: commands from standard input on one connection to the host, one answer line each,
// so that a script's many small steps cost a round trip each rather than a process each.
//   set ASSIGNMENT...        -> ok (then "; " and what the board keeps, if anything)
//   release [PORT|LINE...]   -> ok
//   lines [PORT|LINE...]     -> A=0x5a B=0xff C=0xff, or B3=1 for a line
//   wait ASSIGNMENT... [--timeout DURATION] -> ok, or timeout (the machine's time on a virtual clock)
//   pulse ASSIGNMENT... --for DURATION      -> ok, once the pulse is over (on a virtual clock, once
//                                              the host has it: an advance plays it)
//   sleep DURATION           -> ok, after it (real time)
// Lines are named as on the command line, names among them; `lines` answers each with the word
// the tools write for it ("B", "B3", the name). A command that fails answers "error: ..." and
// the shell goes on; `#` starts a comment.
#include "outside_commands.h"

#include "line_syntax.h"
#include "outside_host.h"
#include "stimulus_syntax.h"
#include "timeout_clock.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace ntsim::tool {
namespace {

class Shell {
public:
    Shell(HostLink link, Naming naming)
        : link_(std::move(link)), naming_(std::move(naming)), clock_(link_.socket.path)
    {
    }

    // The answer to one command line; empty for a line without a command.
    std::string Answer(const std::string &line, bool &failed)
    {
        std::istringstream in(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        if (words.empty())
            return {};
        const std::string command = words[0];
        words.erase(words.begin());
        // Each command chooses its board by its own words, as on the command line.
        Naming naming = naming_;
        std::string answer = Run(command, words, naming);
        failed = failed || answer.rfind("error: ", 0) == 0 || answer == "timeout";
        return answer;
    }

private:
    std::string Run(const std::string &command, std::vector<std::string> &words, Naming &naming)
    {
        std::string error, why;
        if (command == "set" || command == "release") {
            static const std::vector<std::string> kEveryPort{"A", "B", "C"};
            auto drives = command == "set" ? ParseAssignments(words, naming, error)
                                           : ParseReleases(words.empty() ? kEveryPort : words, naming, error);
            if (!drives)
                return "error: " + error;
            auto after = link_->Drive(naming.Board(), *drives, why);
            if (!after)
                return "error: " + why;
            std::string answer = "ok";
            for (const std::string &kept : LinesKeptByBoard(*drives, naming.Board(), after->lines, naming.Names()))
                answer += "; " + kept;
            return answer;
        }
        if (command == "lines")
            return Lines(words, naming);
        if (command == "sleep") {
            auto length = words.size() == 1 ? ParseDuration(words[0], error) : std::nullopt;
            if (!length)
                return "error: " + (words.size() == 1 ? error : std::string("sleep takes one duration"));
            std::this_thread::sleep_for(*length);
            return "ok";
        }
        if (command == "wait" || command == "pulse")
            return OnALinkOfItsOwn(command, words, naming);
        return "error: " + command + ": no such command (set, release, lines, wait, pulse, sleep)";
    }

    // "A=0x5a B=0xff C=0xff", or the ports and lines that `words` name: "sensors=0x5a A0=1".
    std::string Lines(const std::vector<std::string> &words, Naming &naming)
    {
        std::string error, why;
        std::vector<LineSelection> selections;
        for (const std::string &word : words.empty() ? std::vector<std::string>{"A", "B", "C"} : words) {
            auto selection = naming.Select(word, error);
            if (!selection)
                return "error: " + error;
            selections.push_back(*selection);
        }
        auto boards = link_->ReadLines(naming.Board(), why);
        if (!boards || boards->size() != 1)
            return "error: " + why;
        std::string answer;
        for (const LineSelection &selection : selections) {
            unsigned value = 0;
            for (unsigned bit = 0; bit < Ppi8255::kBitsPerPort; ++bit)
                value |= static_cast<unsigned>(boards->front().lines[selection.port * Ppi8255::kBitsPerPort + bit].level) << bit;
            char item[16];
            if (selection.wholePort())
                snprintf(item, sizeof item, "=0x%02x", value);
            else
                snprintf(item, sizeof item, "=%u", (value & selection.mask) ? 1u : 0u);
            answer += (answer.empty() ? "" : " ") + selection.text + item;
        }
        return answer;
    }

    // A wait and a pulse take their connection for themselves: each has one of its own.
    std::string OnALinkOfItsOwn(const std::string &command, std::vector<std::string> &words, Naming &naming)
    {
        std::string error, why;
        const char *option = command == "wait" ? "--timeout" : "--for";
        std::optional<std::chrono::nanoseconds> length = std::chrono::nanoseconds(-1);
        for (size_t n = 0; n < words.size(); ++n) {
            if (words[n] != option)
                continue;
            length = n + 1 < words.size() ? ParseDuration(words[n + 1], error) : std::nullopt;
            if (!length)
                return "error: " + std::string(option) + " " + (n + 1 < words.size() ? error : "takes a duration");
            words.erase(words.begin() + static_cast<ptrdiff_t>(n), words.begin() + static_cast<ptrdiff_t>(n) + 2);
            break;
        }
        std::unique_ptr<host::OutsideLink> own = host::OutsideLink::Connect(link_.socket.path, why);
        if (!own)
            return "error: " + why;
        if (command == "wait") {
            auto conditions = ParseAssignments(words, naming, error);
            if (!conditions)
                return "error: " + error;
            uint64_t held = 0;
            clock_.Mark();
            const auto machineTimeUp = [&] { return length->count() >= 0 && clock_.Elapsed() >= *length; };
            const bool machineTime = clock_.IsVirtual();
            switch (own->WaitFor(naming.Board(), *conditions, machineTime ? std::chrono::nanoseconds(-1) : *length,
                                 held, why, machineTime ? std::function<bool()>(machineTimeUp) : nullptr)) {
            case host::OutsideLink::Wait::Held: return "ok";
            case host::OutsideLink::Wait::TimedOut: return "timeout";
            case host::OutsideLink::Wait::Failed: return "error: " + why;
            }
        }
        if (length->count() < 0)
            return "error: pulse takes --for DURATION";
        auto plan = PulsePlan(words, *length, naming, error);
        if (!plan)
            return "error: " + error;
        if (clock_.IsVirtual())
            return own->KeepPlan(naming.Board(), *plan, why) ? "ok" : "error: " + why;
        host::OutsideLink::Played played;
        return own->PlayPlan(naming.Board(), *plan, played, why) == host::OutsideLink::Play::Played ? "ok" : "error: " + why;
    }

    HostLink link_;
    Naming naming_;
    TimeoutClock clock_; // the time of the waits' timeouts
};

} // namespace

int RunShell(const OutsideSettings &settings)
{
    int status = kDone;
    auto link = ConnectToBoard(settings.socketOption, settings.board, status);
    if (!link)
        return status;
    std::string why;
    auto names = link->ReadNames(std::nullopt, why);
    if (!names)
        return link.RequestFailed(settings.board, why);
    Naming naming(settings.board);
    naming.Learn(std::move(*names));
    Shell shell(std::move(link), std::move(naming));
    bool failed = false;
    for (std::string line; std::getline(std::cin, line);) {
        std::string answer = shell.Answer(line, failed);
        if (answer.empty())
            continue;
        if (fprintf(stdout, "%s\n", answer.c_str()) < 0 || fflush(stdout) != 0)
            return kFailed;
    }
    return failed ? kFailed : kDone;
}

} // namespace ntsim::tool

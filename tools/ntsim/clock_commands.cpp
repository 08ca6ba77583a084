/*
 * Declares `clock` with its subcommands `advance` and `run`, and carries out whichever was given.
 * The constructor binds the options to the object's strings, which the parser fills later, so the
 * object must stay in place until the parse is over, and Run comes after it. Run checks the time
 * arguments before it connects, so a malformed one is a usage error even without a host. Each form
 * then makes one request on the link, and all share the handling of its reading or failure.
 */
#include "clock_commands.h"

#include "command_line.h"
#include "exit_status.h"
#include "line_syntax.h"
#include "outside_host.h"

#include <ntsim/host_clock.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>

namespace ntsim::tool {
namespace {

// "5.500000000 s"
std::string Seconds(uint64_t nanoseconds)
{
    char text[48];
    // The remainder is padded to nine digits to keep its leading zeros: 1050000000 ns gives 1 and
    // 50000000, printed as "1.050000000 s".
    snprintf(text, sizeof text, "%" PRIu64 ".%09" PRIu64 " s", nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000);
    return text;
}

void Print(const host::ClockReading &reading)
{
    std::string line = Seconds(reading.nanoseconds) + (reading.isVirtual ? " virtual" : " real");
    if (reading.nextDue)
        line += ", next due at " + Seconds(*reading.nextDue);
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// A run without a limit ends on SIGINT or SIGTERM: the host sees the connection close.
volatile sig_atomic_t g_interrupted = 0;

} // namespace

ClockCommandLine::ClockCommandLine(CLI::App &app)
{
    clock_ = app.add_subcommand("clock", "Print the machine's time on the host: seconds, the clock's kind (real, or "
                                         "virtual: standing until it is moved on) and, on a virtual clock, when "
                                         "something falls due next.");
    clock_->footer("Exit status 0: done; 1: the host could not do it (its clock runs on real time), or went away; "
                   "2: a usage error; 3: no host on the socket; 5: a program was not idle again within --timeout.");
    clock_->add_option("--socket", socketOption_, "the host's socket (default: NTSIM_HOST, else the default socket)");
    advance_ = clock_->add_subcommand(
        "advance", "Move a virtual clock on by SPAN: everything due in it (window timers, sleeps, timeouts, timed "
                   "stimulus) runs at its own time, in order; returns once every program on the host is idle again.");
    advance_->add_option("span", span_, "how far: 5.5s, 10ms, 250us (a number alone is seconds)")->required();
    const char *patience = "how long, in real time, to wait at each due time for every program to be idle again "
                           "(default 30s); a program that is not (a handler that waits on the real world) ends "
                           "the command there, with status 5";
    advance_->add_option("--timeout", patience_, patience);
    run_ = clock_->add_subcommand("run", "Let a virtual clock jump from one due time to the next as fast as the "
                                         "programs answer, until nothing is due, --until, SIGINT or SIGTERM.");
    run_->add_option("--until", until_, "the time at which to stop: 60s");
    run_->add_option("--timeout", patience_, patience);
}

std::optional<int> ClockCommandLine::Run()
{
    if (!clock_->parsed())
        return std::nullopt;
    // The parser marks `clock` as parsed for its subcommands too, so a plain reading is what
    // remains when neither of them was given.
    const char *command = advance_->parsed() ? "clock advance" : run_->parsed() ? "clock run" : "clock";
    std::optional<uint64_t> span, until, patience;
    if (advance_->parsed() && !(span = ParseSpan(span_)))
        return tool_usage::SayUsageError("ntsim", command, span_ + ": not a span of time (5.5s, 10ms, 250us)");
    if (run_->parsed() && !until_.empty() && !(until = ParseSpan(until_)))
        return tool_usage::SayUsageError("ntsim", command, "--until " + until_ + ": not a time (60s, 1500ms)");
    // An empty string stands for an option that was not given and leaves `patience` without a
    // value. Zero is refused here, a check that the span and --until do not get.
    if (!patience_.empty() && (!(patience = ParseSpan(patience_)) || *patience == 0))
        return tool_usage::SayUsageError("ntsim", command,
                                         "--timeout " + patience_ + ": not a span of real time (10s, 500ms)");
    const SocketChoice socket = ChooseSocket(socketOption_);
    std::string why;
    auto link = host::ClockLink::Connect(socket.path, why);
    if (!link) {
        SayAbout(socket.setting, "no host to talk to: " + why);
        return kSetting;
    }
    std::optional<host::ClockReading> reading;
    if (advance_->parsed()) {
        reading = link->Advance(*span, patience, why);
    } else if (run_->parsed()) {
        // The flags stay zero, without SA_RESTART, so a blocking read that the signal breaks
        // returns with EINTR and is not resumed. The handler does no more than set the flag.
        struct sigaction action{};
        action.sa_handler = [](int) { g_interrupted = 1; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        reading = link->Run(until, patience, why);
        // Must come before the failure checks below, which would otherwise report the interrupted
        // run as an error. A reading that did arrive is still printed.
        if (!reading && g_interrupted)
            return kDone;
    } else {
        reading = link->Read(why);
    }
    // Both failures come without a reading, so this narrower one is tested first; after the
    // general check, status 5 could never be returned.
    if (!reading && link->NotIdle()) {
        fprintf(stderr, "ntsim: clock %s: %s\n", advance_->parsed() ? "advance" : "run", why.c_str());
        return kNotIdle;
    }
    if (!reading) {
        SayAbout(socket.setting, why);
        return kFailed;
    }
    Print(*reading);
    return kDone;
}

} // namespace ntsim::tool

#include "outside_cli.h"

#include "command_line.h"

namespace ntsim::tool {

CLI::App *OutsideCommandLine::Command(CLI::App &app, const char *name, const char *description, bool withBoard)
{
    CLI::App *command = app.add_subcommand(name, description);
    command->footer("Exit status 0: done; 1: the host could not do it, or went away in the middle; 2: a usage "
                    "error; 3: a setting names nothing usable (no host on the socket, no such board, a file that "
                    "cannot be written, no display).");
    command->add_option("--socket", settings_.socketOption,
                        "the host's socket (default: NTSIM_HOST, else the default socket)");
    if (withBoard)
        boardOptions_.push_back(command->add_option("--board", board_, "the board, numbered in slot order from 0"));
    return command;
}

void OutsideCommandLine::TimedDriveFlags(CLI::App *command)
{
    CLI::Option *detach = command->add_flag(
        "--detach", detachFlag_,
        "return once the host has the drives and has done those due at once; the host plays the rest (the "
        "default on a virtual clock, for drives that end)");
    command->add_flag("--wait", waitFlag_, "return once the drives were played (the default on real time)")
        ->excludes(detach);
}

OutsideCommandLine::OutsideCommandLine(CLI::App &app, int argc, char **argv) : argc_(argc), argv_(argv)
{
    lines_ = Command(app, "lines",
                     "Show each board's 24 lines (or --board N's): what the chip makes of each, its latch "
                                  "bit, the level on the wire and who sets it.",
                     true);
    lines_->add_flag("--json", json_, "one line of JSON, for scripts");

    set_ = Command(app, "set",
                   "Drive the outside end of lines: PORT=VALUE (B=0x5a) or LINE=0|1 (B3=0); ports A, "
                                "B, C or 0, 1, 2, or the names the machine file gives them (motor=1). All take effect "
                                "together. A line that the board drives keeps its "
                                "level, and the command says so.",
                   true);
    set_->add_option("assignment", words_, "PORT=VALUE or LINE=0|1")->required();
    set_->add_option("--toggle", toggle_,
                     "PERIOD[,PERIOD...]: the host inverts the lines after each period (250us, 10ms, 1s), over "
                     "and over until SIGINT or SIGTERM, or once through when the last period is 0");
    TimedDriveFlags(set_);

    release_ = Command(app, "release",
                       "Let the outside end of ports or lines (B, C4) go back to the pull-ups; every "
                                    "line of the board when none is named.",
                       true);
    release_->add_option("line", words_, "PORT or LINE");

    wait_ = Command(app, "wait",
                    "Wait until lines hold values: PORT=VALUE (B=0x5a) or LINE=0|1 (A0=1), all together; at "
                    "once when they already do. Exit status 0 once they hold, 1 when they did not within "
                    "--timeout (or SIGINT or SIGTERM ended the wait).",
                    true);
    wait_->add_option("assignment", words_, "PORT=VALUE or LINE=0|1")->required();
    wait_->add_option("--timeout", timeout_, "give up after DURATION (250us, 10ms, 2s; default: no limit)");
    wait_->add_flag("--json", json_, "say on standard output, as one JSON object, whether and when the lines held");

    pulse_ = Command(app, "pulse",
                     "Drive lines to values (PORT=VALUE, LINE=0|1) for --for DURATION, then give them back what "
                     "their outside end did before; the host keeps the time. Ends when the pulse is over (on a virtual "
                     "clock, once the host has it).",
                     true);
    pulse_->add_option("assignment", words_, "PORT=VALUE or LINE=0|1")->required();
    pulse_->add_option("--for", length_, "how long the pulse lasts (250us, 10ms, 1s)")->required();
    TimedDriveFlags(pulse_);

    sequence_ = Command(app, "sequence",
                        "Have the host play timed drives from FILE (- for standard input): lines such as 'at 0ms "
                        "B=0x01', 'at 5ms release B', 'at 10ms end', 'repeat 10' or 'repeat forever'. Ends when "
                        "they were played, or on SIGINT or SIGTERM.",
                        true);
    sequence_->add_option("file", sequenceFile_, "the sequence, or - for standard input")->required();
    TimedDriveFlags(sequence_);

    shell_ = Command(app, "shell",
                     "Read commands from standard input and answer each on one line, all on one connection to "
                     "the host: set ASSIGNMENT..., release [PORT|LINE...], lines [PORT|LINE...], wait "
                     "ASSIGNMENT... [--timeout DURATION], pulse ASSIGNMENT... --for DURATION, sleep DURATION. A "
                     "command that fails answers 'error: ...'; exit status 1 when any did.",
                     true);

    watch_ = Command(app, "watch",
                     "Print a line per change of a line's level as it happens, with the seconds since "
                                  "the host started and who set it: 12.345 board0 A3 0->1 board. Ends on SIGINT or SIGTERM, "
                                  "after --count changes, or when the host stops.",
                     true);
    watch_->add_option("line", words_, "PORT or LINE to watch (default: every line)");
    countOption_ = watch_->add_option("--count", count_, "end after N changes")->check(CLI::Range(1u, 1000000000u));
    watch_->add_flag("--json", watchSettings_.json, "one JSON object a change, for scripts");
    watch_->add_option("--edge", watchSettings_.edge, "the changes to show: rising, falling or both (the default)");
    watch_->add_option("--idle-timeout", watchSettings_.idleTimeout,
                       "end, with status 0, once no change has been shown for DURATION (250us, 10ms, 2s)");

    record_ = Command(app, "record",
                      "Record every board's lines and bus cycles (register, value, read or write) as a "
                                   "value change dump (IEEE 1364 VCD) for waveform viewers, until SIGINT, --seconds "
                                   "or the host's stop.",
                      false);
    record_->add_option("--vcd", vcd_, "the file to write (- for standard output)")->required();
    secondsOption_ = record_->add_option("--seconds", seconds_, "end after S seconds");
    record_->add_flag("--vectors", vectors_,
                      "each port and the bus's address and data as vectors too (some readers, sigrok's among "
                      "them, then read nothing)");

    dbg_ = Command(app, "dbg",
                   "Print the host's debug output so far; with -f, follow it as it is written.",
                   false);
    dbg_->add_flag("-f,--follow", follow_, "follow the output as it is written, until SIGINT or the host's stop");

    panel_ = Command(app, "panel",
                     "Show a board's 24 lines as lamps, each above a switch at its outside end (a click "
                                  "moves it: open, 0, 1, open), following the host live.",
                     true);
    panel_->allow_extras(); // the display's own options, for Qt
}

std::optional<int> OutsideCommandLine::Run()
{
    for (CLI::Option *option : boardOptions_)
        if (option->count() > 0)
            settings_.board = board_;
    if (detachFlag_ || waitFlag_)
        settings_.detach = detachFlag_;
    if (lines_->parsed())
        return RunLines(settings_, json_);
    if (set_->parsed() && toggle_.empty() && settings_.detach)
        return tool_usage::SayUsageError("ntsim", "set", std::string(detachFlag_ ? "--detach" : "--wait") +
                                                             ": only a toggle (--toggle) is played over time");
    if (set_->parsed())
        return toggle_.empty() ? RunSet(settings_, words_) : RunToggle(settings_, words_, toggle_);
    if (pulse_->parsed())
        return RunPulse(settings_, words_, length_);
    if (sequence_->parsed())
        return RunSequence(settings_, sequenceFile_);
    if (release_->parsed())
        return RunRelease(settings_, words_);
    if (shell_->parsed())
        return RunShell(settings_);
    if (wait_->parsed())
        return RunWait(settings_, words_, timeout_, json_);
    if (watch_->parsed()) {
        watchSettings_.words = words_;
        if (countOption_->count())
            watchSettings_.count = count_;
        return RunWatch(settings_, watchSettings_);
    }
    if (record_->parsed())
        return RunRecord(settings_, vcd_, secondsOption_->count() ? std::optional<double>(seconds_) : std::nullopt,
                         vectors_);
    if (dbg_->parsed())
        return RunDbg(settings_, follow_);
    if (panel_->parsed())
        return RunBeside("ntsim-panel", "panel", argc_, argv_);
    return std::nullopt;
}

} // namespace ntsim::tool

// A host on a virtual clock, as a test drives it: programs' window timers tick together in time
// order, an advance returns with their writes on the board, a pulse is exactly as long as it was
// asked to be, a record's seconds are the machine's, and the same script gives the same trace,
// watch and debug output byte for byte.
#include "up_host_test.h"
#include "virtual_clock_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ntsim::test::AwaitText;
using ntsim::test::Outcome;

const std::string kNtsim = NTSIM_PROGRAM;

// The times of a value change dump, in its order: "#0", "#30000", ...
std::vector<std::string> DumpTimes(const std::string &dump)
{
    std::vector<std::string> times;
    for (size_t at = dump.find("\n#"); at != std::string::npos; at = dump.find("\n#", at + 1))
        times.push_back(dump.substr(at + 1, dump.find('\n', at + 1) - at - 1));
    return times;
}

// A port's value as `ntsim lines --json` shows its latch bits.
unsigned LatchOf(const std::string &json, char port)
{
    unsigned value = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        const size_t line = json.find(std::string("{\"line\":\"") + port + char('0' + bit) + "\"");
        const size_t latch = json.find("\"latch\":", line);
        if (line == std::string::npos || latch == std::string::npos)
            return ~0u;
        value |= unsigned(json[latch + 8] - '0') << bit;
    }
    return value;
}

class VirtualClockOnAHost : public UpHostTest {
protected:
    void SetUp() override { StartHost({}, {"--clock", "virtual"}); }
    void TearDown() override
    {
        programs_.clear();
        UpHostTest::TearDown();
    }

    Outcome Ntsim(std::vector<std::string> words)
    {
        words.insert(words.begin(), kNtsim);
        return ntsim::test::RunToEnd(words, host_->Clients(), dir_ / "ntsim.err");
    }
    Process &Start(std::vector<std::string> argv, ntsim::test::Environment environment, const std::string &name)
    {
        for (const auto &[setting, value] : host_->Clients())
            environment[setting] = value;
        programs_.push_back(std::make_unique<Process>(argv, environment, dir_ / (name + ".err")));
        return *programs_.back();
    }
    // The timer program on the host: a tick every `period` ms that writes its count to `port`;
    // with `fifo`, its first tick reads a byte from that named pipe first.
    Process &TimerProgram(int port, int period, int busyMs, const std::string &name,
                          std::optional<std::string> fifo = std::nullopt)
    {
        return Start({TIMER_PROGRAM},
                     {{"QT_QPA_PLATFORM", "offscreen"}, {"NTSIM_MACHINE", std::nullopt},
                      {"TIMER_PORT", std::to_string(port)}, {"TIMER_PERIOD", std::to_string(period)},
                      {"TIMER_BUSY", std::to_string(busyMs)}, {"TIMER_FIFO", fifo}},
                     name);
    }

    std::vector<std::unique_ptr<Process>> programs_;
};

TEST_F(VirtualClockOnAHost, TimersOfTwoProgramsTickTogetherInTimeOrderAndAnAdvanceReturnsWithTheirWrites)
{
    const fs::path trace = dir_ / "trace.vcd";
    Process &record = Start({kNtsim, "record", "--vcd", trace.string()}, {}, "record");
    ASSERT_TRUE(AwaitText(dir_ / "record.err", "ntsim: recording to ")) << ReadWholeFile(dir_ / "record.err");
    Process &a = TimerProgram(0, 30, 0, "a");
    ASSERT_EQ(a.Line(), "ready") << ReadWholeFile(dir_ / "a.err");
    // The slower program's handler takes real time: the advance waits for it all the same.
    Process &b = TimerProgram(1, 50, 200, "b");
    ASSERT_EQ(b.Line(), "ready") << ReadWholeFile(dir_ / "b.err");
    EXPECT_EQ(Ntsim({"clock"}).out, "0.000000000 s virtual, next due at 0.030000000 s\n");

    const Outcome advanced = Ntsim({"clock", "advance", "150ms"});
    EXPECT_EQ(advanced.out, "0.150000000 s virtual, next due at 0.180000000 s\n") << advanced.err;
    // Each tick was done, at its own time, when the advance returned.
    const Outcome lines = Ntsim({"lines", "--json"});
    EXPECT_EQ(LatchOf(lines.out, 'A'), 5u) << lines.out;
    EXPECT_EQ(LatchOf(lines.out, 'B'), 3u) << lines.out;
    for (const char *tick : {"1 30", "2 60", "3 90", "4 120", "5 150"})
        EXPECT_EQ(a.Line(50ms), tick);
    for (const char *tick : {"1 50", "2 100", "3 150"})
        EXPECT_EQ(b.Line(50ms), tick);

    record.Signal(SIGINT);
    ASSERT_EQ(record.Wait(10s), 0) << ReadWholeFile(dir_ / "record.err");
    // The writes of both programs in the trace, each at its tick's time to the microsecond.
    // (A cycle shows as a strobe of one microsecond; those of one moment follow each other.)
    std::vector<std::string> moments;
    for (const std::string &time : DumpTimes(ReadWholeFile(trace)))
        if (std::stoull(time.substr(1)) % 1000 == 0)
            moments.push_back(time);
    EXPECT_EQ(moments,
              (std::vector<std::string>{"#0", "#30000", "#50000", "#60000", "#90000", "#100000", "#120000", "#150000"}));
}

// A timeout is counted on the machine's clock: no real time ends the wait, an advance past it does.
TEST_F(VirtualClockOnAHost, ATimeoutEndsWhenTheClockIsAdvancedPastIt)
{
    struct Case {
        const char *name;
        std::vector<std::string> argv;
        int status;
    };
    for (const Case &c : {Case{"wait", {kNtsim, "wait", "B0=0", "--timeout", "3600s"}, 1},
                          Case{"watch", {kNtsim, "watch", "--idle-timeout", "3600s"}, 0},
                          // "timeout", and status 1 at the end of its commands
                          Case{"shell", {"sh", "-c", "echo 'wait B0=0 --timeout 3600s' | exec " + kNtsim + " shell"}, 1}}) {
        SCOPED_TRACE(c.name);
        Process &waiting = Start(c.argv, {}, c.name);
        EXPECT_EQ(Ntsim({"clock", "advance", "1800s"}).status, 0);
        EXPECT_EQ(waiting.Wait(200ms), -1) << "ended half way: " << ReadWholeFile(dir_ / (std::string(c.name) + ".err"));
        // It has taken the time it counts from by the next advance or the one after.
        int status = -1;
        for (int advances = 0; advances < 3 && status < 0; ++advances) {
            EXPECT_EQ(Ntsim({"clock", "advance", "1800s"}).status, 0);
            status = waiting.Wait(2s);
        }
        EXPECT_EQ(status, c.status) << ReadWholeFile(dir_ / (std::string(c.name) + ".err"));
    }
}

// A handler that blocks on a pipe holds an advance no longer than its --timeout: the advance
// ends at the due time it reached, names the program, and the clock stands there (the other
// program was told the time and ran nothing past it) until the program is idle and an advance
// goes on.
TEST_F(VirtualClockOnAHost, AProgramThatBlocksOnAPipeEndsAnAdvanceAtItsTimeoutAndTheClockStandsAtTheDueTimeReached)
{
    const fs::path fifo = dir_ / "tick.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Process &blocked = TimerProgram(0, 20, 0, "blocked", fifo.string());
    ASSERT_EQ(blocked.Line(), "ready") << ReadWholeFile(dir_ / "blocked.err");
    Process &other = TimerProgram(1, 30, 0, "other");
    ASSERT_EQ(other.Line(), "ready") << ReadWholeFile(dir_ / "other.err");

    for (const char *command : {"advance", "run"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> words{"clock", command, "--timeout", "300ms"};
        if (std::string(command) == "advance")
            words.insert(words.begin() + 2, "100ms");
        const Outcome held = Ntsim(words);
        EXPECT_EQ(held.status, 5);
        EXPECT_EQ(held.err, "ntsim: clock " + std::string(command) + ": not idle within 0.300000000 s of real time: " +
                                std::to_string(blocked.Pid()) +
                                " (mfc_timer_program); the clock stands at 0.020000000 s, the due time it reached\n");
        EXPECT_EQ(Ntsim({"clock"}).out, "0.020000000 s virtual, next due at 0.020000000 s\n");
    }
    int end = -1;
    for (int attempt = 0; attempt < 500 && end < 0; ++attempt)
        if ((end = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(10ms);
    ASSERT_GE(end, 0) << "the program does not read the pipe";
    EXPECT_EQ(write(end, "x", 1), 1);
    close(end);
    const Outcome advanced = Ntsim({"clock", "advance", "100ms", "--timeout", "10s"});
    EXPECT_EQ(advanced.out, "0.120000000 s virtual, next due at 0.140000000 s\n") << advanced.err;
    for (const char *tick : {"1 20", "2 40", "3 60", "4 80", "5 100", "6 120"})
        EXPECT_EQ(blocked.Line(2s), tick);
    for (const char *tick : {"1 30", "2 60", "3 90", "4 120"})
        EXPECT_EQ(other.Line(2s), tick);
}

// The changes of B0, B1 and B2 in a dump, with their times: "#1000 B0=0".
std::vector<std::string> BChanges(const std::string &dump)
{
    std::map<std::string, std::string> names; // the dump's code of each line
    for (const char *name : {"B0", "B1", "B2"}) {
        const size_t at = dump.find(std::string(" board0_") + name + " $end");
        const size_t wire = dump.rfind("$var wire 1 ", at) + 12;
        names[dump.substr(wire, dump.find(' ', wire) - wire)] = name;
    }
    std::vector<std::string> changes;
    std::string time;
    std::istringstream lines(dump.substr(dump.find("$enddefinitions")));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#"))
            time = line;
        else if (auto name = names.find(line.substr(std::min<size_t>(1, line.size()))); name != names.end())
            changes.push_back(time + " " + name->second + "=" + line[0]);
    }
    return changes;
}

TEST(VirtualClockScripts, AScriptedPulseIsExactlyItsLengthAndTheSameScriptGivesTheSameTraceWatchAndDebugOutput)
{
    const fs::path dir = ScratchFolder();
    std::vector<std::string> dumps, watches, debug;
    for (const char *run : {"first", "second"}) {
        SCOPED_TRACE(run);
        const ntsim::test::ScriptedSession session = ntsim::test::RunScriptedSession(kNtsim, TIMER_PROGRAM, dir, run);
        ASSERT_EQ(session.ran.status, 0) << session.ran.out << session.ran.err << session.spanSaid;
        EXPECT_EQ(session.ran.out, ntsim::test::kScriptedSessionSays);
        dumps.push_back(session.vcd);
        watches.push_back(session.watch);
        debug.push_back(session.debug);
        // The record of 15 ms has the pulse and ends at 15 ms: nothing that the advance did after
        // (the program's first tick, at 20 ms). Its other times are its start's bus cycles.
        EXPECT_EQ(BChanges(session.span),
                  (std::vector<std::string>{"#0 B0=1", "#0 B1=1", "#0 B2=1", "#1000 B0=0", "#11000 B0=1"}));
        EXPECT_EQ(DumpTimes(session.span).back(), "#15000") << session.span;
        EXPECT_NE(session.spanSaid.find("in 0.015 s"), std::string::npos) << session.spanSaid;
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_EQ(watches[0], watches[1]);
    EXPECT_EQ(debug[0], debug[1]);
    // B0 falls at 1 ms and rises 10 ms later; B1's toggle, from 26 ms, falls at 28 and rises at 31
    // (its first step drives the level that the pull-up gave it).
    // The shell's pulse of B2 is in place when it answers, and played by the run: 26 ms to 29 ms.
    EXPECT_EQ(BChanges(dumps[0]), (std::vector<std::string>{"#0 B0=1", "#0 B1=1", "#0 B2=1", "#1000 B0=0",
                                                             "#11000 B0=1", "#26000 B2=0", "#28000 B1=0",
                                                             "#29000 B2=1", "#31000 B1=1"}))
        << dumps[0];
    // The watch and the debug output saw the program's ticks and the stimulus.
    EXPECT_NE(watches[0].find("0.001 board0 B0 1->0"), std::string::npos) << watches[0];
    EXPECT_NE(watches[0].find("0.011 board0 B0 0->1"), std::string::npos) << watches[0];
    EXPECT_NE(watches[0].find("0.040 board0 C1 0->1 board"), std::string::npos) << watches[0];
    EXPECT_NE(debug[0].find("Address = 0x302, value = 0x 2"), std::string::npos) << debug[0];
    fs::remove_all(dir);
}

} // namespace

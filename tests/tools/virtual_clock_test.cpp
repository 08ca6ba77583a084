// A host on a virtual clock, as a test drives it: programs' window timers tick together in time
// order, an advance returns with their writes on the board, a pulse is exactly as long as it was
// asked to be, and the same script gives the same trace byte for byte.
#include "up_host_test.h"

#include <gtest/gtest.h>

#include <fstream>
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
    // The timer program on the host: a tick every `period` ms that writes its count to `port`.
    Process &TimerProgram(int port, int period, int busyMs, const std::string &name)
    {
        return Start({TIMER_PROGRAM},
                     {{"QT_QPA_PLATFORM", "offscreen"}, {"NTSIM_MACHINE", std::nullopt},
                      {"TIMER_PORT", std::to_string(port)}, {"TIMER_PERIOD", std::to_string(period)},
                      {"TIMER_BUSY", std::to_string(busyMs)}},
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
        std::vector<std::string> words;
        int status;
    };
    for (const Case &c : {Case{"wait", {"wait", "B0=0", "--timeout", "3600s"}, 1},
                          Case{"watch", {"watch", "--idle-timeout", "3600s"}, 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{kNtsim};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        Process &waiting = Start(argv, {}, c.name);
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

// A script that records a pulse and a toggle on a virtual clock: run twice on hosts of their own.
const char *const kScript = R"(
ntsim=$1; socket=$2; trace=$3
rm -f up.out record.err
$ntsim up --clock virtual --socket "$socket" > up.out 2> up.err & host=$!
until [ -s up.out ]; do sleep 0.01; done
export NTSIM_HOST="$socket"
$ntsim record --vcd "$trace" 2> record.err & record=$!
until grep -q "recording to" record.err; do sleep 0.01; done
$ntsim clock advance 1ms > /dev/null
$ntsim pulse B0=0 --for 10ms & pulse=$!
until $ntsim clock | grep -q "next due"; do sleep 0.01; done
$ntsim clock advance 25ms
wait $pulse || exit 7
$ntsim set --toggle 2ms,3ms,0 B1=1 & toggle=$!
until $ntsim clock | grep -q "next due"; do sleep 0.01; done
$ntsim clock run
wait $toggle || exit 8
kill -INT $record; wait $record || exit 9
$ntsim down > /dev/null || exit 10
wait $host
)";

TEST(VirtualClockScripts, TheSameScriptGivesTheSameTraceAndAPulseIsExactlyItsLength)
{
    const fs::path dir = ScratchFolder();
    std::ofstream(dir / "script.sh") << kScript;
    std::vector<std::string> dumps;
    for (const char *run : {"first", "second"}) {
        SCOPED_TRACE(run);
        const fs::path trace = dir / (std::string(run) + ".vcd");
        const Outcome ran = ntsim::test::RunShell(
            dir, "env -u NTSIM_HOST -u NTSIM_DBGLOG -u NTSIM_MACHINE timeout 60 sh script.sh " + kNtsim + " " +
                     (dir / "host.sock").string() + " " + trace.string());
        ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
        EXPECT_EQ(ran.out, "0.026000000 s virtual\n0.031000000 s virtual\n");
        dumps.push_back(ReadWholeFile(trace));
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    // B0 falls at 1 ms and rises 10 ms later; B1's toggle, from 26 ms, falls at 28 and rises at 31
    // (its first step drives the level that the pull-up gave it). The dump ends when the clock
    // stood at 31 ms.
    EXPECT_EQ(DumpTimes(dumps[0]), (std::vector<std::string>{"#0", "#1000", "#11000", "#28000", "#31000", "#31001"}))
        << dumps[0];
    fs::remove_all(dir);
}

} // namespace

// ntsim's commands outside the board through the real programs: a host started by `ntsim up`,
// the board's users as board_client runs them on the library, and `ntsim set`, `release`,
// `lines`, `watch`, `record` and `dbg` beside them.
#include "sigrok_samples.h"
#include "up_host_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

using namespace std::chrono_literals;
using ntsim::test::Environment;
using ntsim::test::Outcome;

class OutsideCommands : public UpHostTest {
protected:
    void SetUp() override { StartHost(); }

    Environment OnTheHost() const { return host_->Clients(); }

    // A program run to its end on the host.
    Outcome Run(std::vector<std::string> argv)
    {
        return ntsim::test::RunToEnd(argv, OnTheHost(), dir_ / ("run" + std::to_string(++runs_) + ".err"));
    }
    Outcome Ntsim(std::vector<std::string> words)
    {
        words.insert(words.begin(), NTSIM_PROGRAM);
        return Run(words);
    }
    // board_client's steps on board 0, opened first.
    Outcome Library(std::vector<std::string> steps)
    {
        steps.insert(steps.begin(), {BOARD_CLIENT, "open", "0"});
        return Run(steps);
    }

    std::unique_ptr<Process> Start(std::vector<std::string> words, const std::string &name)
    {
        words.insert(words.begin(), NTSIM_PROGRAM);
        return std::make_unique<Process>(words, OnTheHost(), dir_ / (name + ".err"));
    }

    // Flips C7 from outside until `watcher` has shown it: from then on the watch hears of all
    // that happens. The flips leave C7 to its pull-up.
    void AwaitListening(Process &watcher)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            ASSERT_EQ(Ntsim({"set", "C7=0"}).status, 0);
            ASSERT_EQ(Ntsim({"release", "C7"}).status, 0);
            bool low = false, high = false;
            for (std::string line; !(line = watcher.Line(300ms)).empty();) {
                low = low || line.find(" board0 C7 1->0 outside") != std::string::npos;
                high = low && line.find(" board0 C7 0->1 pull-up") != std::string::npos;
            }
            if (high)
                return;
        }
        FAIL() << "the watch never began";
    }

    int runs_ = 0;
};

TEST_F(OutsideCommands, SetDrivesWhatTheLibraryReadsAndReleaseLetsItGo)
{
    Outcome set = Ntsim({"set", "B=0x5a"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out + set.err, "");
    EXPECT_EQ(Library({"read", "1"}).out, "open ok\nread 1 0x5a\n");

    // Several assignments take effect together.
    EXPECT_EQ(Ntsim({"set", "B3=1", "B7=1", "C4=0", "C0=0"}).status, 0);
    EXPECT_EQ(Library({"read", "1", "read", "2"}).out, "open ok\nread 1 0xda\nread 2 0xee\n");

    EXPECT_EQ(Ntsim({"release", "B", "C4"}).status, 0);
    EXPECT_EQ(Library({"read", "1", "read", "2"}).out, "open ok\nread 1 0xff\nread 2 0xfe\n");
    std::string lines = Ntsim({"lines"}).out;
    EXPECT_NE(lines.find("\n0      0     B3    input                0     0      1      pull-up\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("\n0      0     C0    input                0     0      0      outside\n"), std::string::npos);
    EXPECT_EQ(Ntsim({"release"}).status, 0);
    EXPECT_EQ(Library({"read", "2"}).out, "open ok\nread 2 0xff\n");
}

TEST_F(OutsideCommands, ALineTheBoardDrivesKeepsItsLevelAndTheCommandSaysSo)
{
    // Port A an output, written 0x01; B and C inputs.
    ASSERT_EQ(Library({"dir", "0x8b", "write", "0", "0x01"}).status, 0);
    Outcome set = Ntsim({"set", "A0=0", "A1=1", "B0=0"});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, "ntsim: board0 A0 is driven by the board: it stays 1\n"
                       "ntsim: board0 A1 is driven by the board: it stays 0\n");
    EXPECT_EQ(Library({"read", "0", "read", "1"}).out, "open ok\nread 0 0x01\nread 1 0xfe\n");
}

TEST_F(OutsideCommands, ALibraryWriteShowsInLinesAndAsWatchLines)
{
    auto watch = Start({"watch", "A", "C7"}, "watch");
    AwaitListening(*watch);
    ASSERT_EQ(Library({"dir", "0x8b", "write", "0", "0x5a"}).status, 0);

    // Making A an output drives its latch, 0, onto the pulled-up lines; the write raises four.
    std::multiset<std::string> changes;
    for (int n = 0; n < 12; ++n) {
        // "12.345 board0 A3 0->1 board"
        std::string line = watch->Line();
        unsigned seconds = 0, bit = 8, from = 2, to = 2;
        char milliseconds[4] = {}, who[8] = {};
        int end = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%u.%3[0-9] board0 A%u %u->%u %7s%n", &seconds, milliseconds, &bit, &from, &to,
                         who, &end),
                  6)
            << "'" << line << "'";
        EXPECT_EQ(strlen(milliseconds), 3u) << line;
        EXPECT_EQ(std::string(who), "board") << line;
        EXPECT_EQ(static_cast<size_t>(end), line.size()) << line;
        changes.insert(std::string("A").append(std::to_string(bit)).append(" ").append(std::to_string(from)).append("->").append(std::to_string(to)));
    }
    std::multiset<std::string> expected;
    for (int bit = 0; bit < 8; ++bit)
        expected.insert(std::string("A").append(std::to_string(bit)).append(" 1->0"));
    for (int bit : {1, 3, 4, 6})
        expected.insert(std::string("A").append(std::to_string(bit)).append(" 0->1"));
    EXPECT_EQ(changes, expected);
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(), 0);

    Outcome lines = Ntsim({"lines"});
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_NE(lines.out.find("\n0      0     A1    output               0     1      1      board\n"),
              std::string::npos)
        << lines.out;
    EXPECT_NE(lines.out.find("\n0      0     B1    input                0     0      1      pull-up\n"),
              std::string::npos);
    Outcome json = Ntsim({"lines", "--json", "--board", "0"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("{\"line\":\"A6\",\"port\":\"A\",\"bit\":6,\"direction\":\"output\",\"mode\":0,"
                            "\"signal\":null,\"latch\":1,\"level\":1,\"source\":\"board\",\"contended\":false,\"name\":null,\"portName\":null}"),
              std::string::npos)
        << json.out;
}

TEST_F(OutsideCommands, WatchEndsAfterCountOrWhenTheHostStops)
{
    auto counted = Start({"watch", "--count", "1", "B2"}, "counted");
    auto endless = Start({"watch"}, "endless");
    AwaitListening(*endless);
    // Let the counted watch listen too: its one change is B2's.
    for (int attempt = 0; attempt < 50 && counted->Wait(0ms) < 0; ++attempt) {
        ASSERT_EQ(Ntsim({"set", "B2=0"}).status, 0);
        ASSERT_EQ(Ntsim({"release", "B2"}).status, 0);
        usleep(50000);
    }
    EXPECT_EQ(counted->Wait(), 0);
    std::string shown = counted->RestOfOutput();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    EXPECT_NE(shown.find(" board0 B2 1->0 outside\n"), std::string::npos) << shown;

    ASSERT_EQ(host_->Stop().status, 0);
    EXPECT_EQ(endless->Wait(10s), 0);
    EXPECT_NE(ReadWholeFile(dir_ / "endless.err").find("the host stopped"), std::string::npos);
}

TEST(OutsideCommandsOnTwoBoards, AWatchOfOneBoardShowsThatBoardsChangesAlone)
{
    fs::path dir = ScratchFolder();
    {
        ntsim::test::UpHost host(NTSIM_PROGRAM, dir, {{"NTSIM_MACHINE", TWO_BOARDS_MACHINE}});
        ASSERT_EQ(host.ReadyLine(), "NTSIM_HOST=" + host.Socket()) << host.Errors();
        auto ntsim = [&](std::vector<std::string> words) {
            words.insert(words.begin(), NTSIM_PROGRAM);
            return ntsim::test::RunToEnd(words, host.Clients(), dir / "run.err").status;
        };
        Process watch({NTSIM_PROGRAM, "watch", "--board", "1", "--count", "2"}, host.Clients(), dir / "watch.err");
        // Board 0's line changes first in each round: a watch that showed it would end on it.
        for (int attempt = 0; attempt < 50 && watch.Wait(0ms) < 0; ++attempt) {
            for (const char *board : {"0", "1"}) {
                ASSERT_EQ(ntsim({"set", "--board", board, "A3=0"}), 0);
                ASSERT_EQ(ntsim({"release", "--board", board, "A3"}), 0);
            }
            usleep(20000);
        }
        EXPECT_EQ(watch.Wait(), 0) << ReadWholeFile(dir / "watch.err");
        std::string shown = watch.RestOfOutput();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;
        EXPECT_NE(shown.find(" board1 A3 1->0 outside\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find(" board1 A3 0->1 pull-up\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("board0"), std::string::npos) << shown;
        EXPECT_EQ(host.Stop().status, 0) << host.Errors();
    }
    fs::remove_all(dir);
}

TEST_F(OutsideCommands, RecordOfAKnownSequenceReadsBackWithSigrok)
{
    fs::path trace = dir_ / "trace.vcd";
    auto record = Start({"record", "--vcd", trace.string()}, "record");
    // The dump's header is written once the host is listening.
    for (int attempt = 0; attempt < 2000 && ReadWholeFile(trace).find("$enddefinitions") == std::string::npos; ++attempt)
        usleep(10000);
    ASSERT_NE(ReadWholeFile(trace).find("$enddefinitions"), std::string::npos) << ReadWholeFile(dir_ / "record.err");
    ASSERT_EQ(Library({"dir", "0x80", "write", "0", "0x11", "write", "1", "0x22", "write", "2", "0x33", "read", "0"})
                  .out,
              "open ok\ndir ok\nwrite ok\nwrite ok\nwrite ok\nread 0 0x11\n");
    record->Signal(SIGINT);
    EXPECT_EQ(record->Wait(), 0) << ReadWholeFile(dir_ / "record.err");

    using namespace ntsim::test;
    Samples samples = ReadWithSigrok(trace, "compress=4");
    ASSERT_EQ(samples.names.size(), kVariablesPerBoard);
    ASSERT_FALSE(samples.rows.empty());
    std::vector<DecodedCycle> cycles = DecodeBus(samples, 0);
    ASSERT_EQ(cycles.size(), 5u);
    const DecodedCycle expected[] = {{0, 3, 0x80, true}, {0, 0, 0x11, true}, {0, 1, 0x22, true},
                                     {0, 2, 0x33, true}, {0, 0, 0x11, false}};
    for (size_t n = 0; n < 5; ++n) {
        EXPECT_EQ(cycles[n].offset, expected[n].offset) << n;
        EXPECT_EQ(cycles[n].value, expected[n].value) << n;
        EXPECT_EQ(cycles[n].write, expected[n].write) << n;
        if (n > 0) {
            EXPECT_GT(cycles[n].row, cycles[n - 1].row);
        }
    }
    // The lines before the control word, after it, and at the end.
    EXPECT_EQ(PortAt(samples, 0, 0, 0), 0xffu);
    EXPECT_EQ(PortAt(samples, cycles[1].row - 1, 0, 0), 0x00u);
    EXPECT_EQ(PortAt(samples, samples.rows.size() - 1, 0, 0), 0x11u);
    EXPECT_EQ(PortAt(samples, samples.rows.size() - 1, 0, 1), 0x22u);
    EXPECT_EQ(PortAt(samples, samples.rows.size() - 1, 0, 2), 0x33u);
}

TEST_F(OutsideCommands, RecordForSomeSecondsEndsByItself)
{
    fs::path trace = dir_ / "short.vcd";
    Outcome record = Ntsim({"record", "--vcd", trace.string(), "--seconds", "0.2"});
    EXPECT_EQ(record.status, 0) << record.err;
    auto samples = ntsim::test::ReadWithSigrok(trace, "compress=4");
    EXPECT_EQ(samples.names.size(), ntsim::test::kVariablesPerBoard);
}

TEST_F(OutsideCommands, DbgFollowShowsTheTextsOfARequestMadeAfterItStarted)
{
    Outcome sofar = Ntsim({"dbg"});
    EXPECT_EQ(sofar.status, 0) << sofar.err;
    EXPECT_NE(sofar.out.find("DriverEntry"), std::string::npos) << sofar.out;

    auto follow = Start({"dbg", "-f"}, "follow");
    // The follow shows the output so far first.
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen.find("DriverEntry") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        seen += follow->Line(1s) + "\n";
    ASSERT_NE(seen.find("DriverEntry"), std::string::npos) << "no output so far: " << seen;
    ASSERT_EQ(Ntsim({"set", "A=0x5a"}).status, 0);
    ASSERT_EQ(Library({"read", "0"}).out, "open ok\nread 0 0x5a\n");
    deadline = std::chrono::steady_clock::now() + 10s;
    while (seen.find("\tRead digital port value: 5a or 90\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        seen += follow->Line(1s) + "\n";
    EXPECT_NE(seen.find("\tRead digital port value: 5a or 90\n"), std::string::npos) << seen;
    follow->Signal(SIGINT);
    EXPECT_EQ(follow->Wait(), 0);
}

struct ErrorCase {
    std::vector<std::string> words;
    int status;
    const char *firstLine;
};

TEST_F(OutsideCommands, ErrorsAreOneLineNamingTheSettingWithTheirOwnStatus)
{
    const ErrorCase cases[] = {
        {{"set", "B=256"}, 2, "ntsim: set: B=256: a port takes a value from 0 to 255 (0xff)"},
        {{"set"}, 2, nullptr},
        {{"release", "B=1"}, 2, "ntsim: release: B=1: a release names ports and lines alone, without a value"},
        {{"watch", "D"}, 2, "ntsim: watch: D: no such port (ports are A, B, C or 0, 1, 2)"},
        {{"set", "--board", "3", "B=1"}, 3, "ntsim: --board 3: no board 3 (the machine has 1)"},
        {{"lines", "--board", "1"}, 3, "ntsim: --board 1: no board 1 (the machine has 1)"},
        {{"lines", "--socket", "/nonexistent/x.sock"}, 3, nullptr},
        {{"record", "--vcd", "/nonexistent/x.vcd"}, 3, nullptr},
        {{"record", "--vcd", "x.vcd", "--seconds", "0"}, 2, "ntsim: record: --seconds 0: a recording lasts more than 0 seconds"},
        {{"watch", "--count", "0"}, 2, "ntsim: watch: --count: Value 0 not in range 1 to 1000000000"},
    };
    for (const ErrorCase &c : cases) {
        Outcome outcome = Ntsim(c.words);
        EXPECT_EQ(outcome.status, c.status) << c.words[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "");
        std::string first = outcome.err.substr(0, outcome.err.find('\n'));
        if (c.firstLine) {
            EXPECT_EQ(first, c.firstLine);
        }
        EXPECT_EQ(first.rfind("ntsim: ", 0), 0u) << outcome.err;
    }
    Outcome gone = Ntsim({"lines", "--socket", (dir_ / "none.sock").string()});
    EXPECT_EQ(gone.err.rfind("ntsim: --socket " + (dir_ / "none.sock").string() + ": no host to talk to: ", 0), 0u)
        << gone.err;
    EXPECT_EQ(std::count(gone.err.begin(), gone.err.end(), '\n'), 1);

    Process named({NTSIM_PROGRAM, "lines"}, {{"NTSIM_HOST", (dir_ / "none.sock").string()}}, dir_ / "named.err");
    EXPECT_EQ(named.Wait(), 3);
    EXPECT_EQ(ReadWholeFile(dir_ / "named.err").rfind("ntsim: NTSIM_HOST=" + (dir_ / "none.sock").string() + ": ", 0),
              0u);
    EXPECT_FALSE(fs::exists("/nonexistent/x.vcd"));

    // The panel without a display, and with one that nobody answers.
    Process blind({NTSIM_PROGRAM, "panel"},
                  {{"NTSIM_HOST", socket_}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                   {"QT_QPA_PLATFORM", std::nullopt}},
                  dir_ / "blind.err");
    EXPECT_EQ(blind.Wait(), 3);
    EXPECT_EQ(ReadWholeFile(dir_ / "blind.err"), "ntsim: DISPLAY: not set: no display to show the panel on (set "
                                                 "DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n");
    Process unanswered({NTSIM_PROGRAM, "panel"},
                       {{"NTSIM_HOST", socket_}, {"DISPLAY", ":1999"}, {"QT_QPA_PLATFORM", std::nullopt}},
                       dir_ / "unanswered.err");
    EXPECT_EQ(unanswered.Wait(), 3);
    EXPECT_EQ(ReadWholeFile(dir_ / "unanswered.err"),
              "ntsim: DISPLAY=:1999: cannot show the panel: could not connect to display :1999\n");
}

// A host of two boards, 0 in slot 0 and 1 in slot 1, whose machine file gives each the names
// `names0` and `names1` ("A0 = \"motor\"").
class OutsideCommandsNamed : public UpHostTest {
protected:
    void TearDown() override
    {
        UpHostTest::TearDown();
        fs::remove_all(machineDir_);
    }
    void StartNamedHost(const std::string &names0, const std::string &names1)
    {
        std::ofstream(machineDir_ / "named.toml")
            << "[[slot]]\nnumber = 0\npos = [0x51, 0x03, 0x00, 0x00]\nnames = { " << names0
            << " }\n[[slot]]\nnumber = 1\npos = [0x71, 0x04, 0x00, 0x00]\nnames = { " << names1 << " }\n";
        StartHost({{"NTSIM_MACHINE", (machineDir_ / "named.toml").string()}});
    }
    Outcome Ntsim(std::vector<std::string> words)
    {
        words.insert(words.begin(), NTSIM_PROGRAM);
        return ntsim::test::RunToEnd(words, host_->Clients(), dir_ / "ntsim.err");
    }

    const fs::path machineDir_ = ScratchFolder();
};

// The machine file's names, as `lines` shows them for each board: a line's own name, its port's,
// and none on a board that names nothing of that line.
TEST_F(OutsideCommandsNamed, LinesShowTheMachineFilesNames)
{
    ASSERT_NO_FATAL_FAILURE(StartNamedHost("A0 = \"motor\", B = \"sensors\", B3 = \"door\"", "A0 = \"pump\""));
    const fs::path dir = dir_;
    ntsim::test::UpHost &host = *host_;
    auto run = [&](std::vector<std::string> words) { return Ntsim(std::move(words)); };
    {
        Outcome text = run({"lines"});
        ASSERT_EQ(text.status, 0) << text.err;
        for (const char *row : {"\n0      0     A0    input                0     0      1      pull-up              motor\n",
                                "\n0      0     B2    input                0     0      1      pull-up              sensors\n",
                                "\n0      0     B3    input                0     0      1      pull-up              door\n",
                                "\n0      0     C0    input                0     0      1      pull-up              \n",
                                "\n1      1     A0    input                0     0      1      pull-up              pump\n"})
            EXPECT_NE(text.out.find(row), std::string::npos) << row << text.out;

        Outcome json = run({"lines", "--json", "--board", "1"});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find("\"line\":\"A0\",\"port\":\"A\",\"bit\":0,\"direction\":\"input\",\"mode\":0,"
                                "\"signal\":null,\"latch\":0,\"level\":1,\"source\":\"pull-up\",\"contended\":false,"
                                "\"name\":\"pump\",\"portName\":null}"),
                  std::string::npos)
            << json.out;
        EXPECT_EQ(json.out.find("motor"), std::string::npos) << json.out;
        Outcome all = run({"lines", "--json"});
        EXPECT_NE(all.out.find("\"line\":\"B3\",\"port\":\"B\",\"bit\":3,\"direction\":\"input\",\"mode\":0,"
                               "\"signal\":null,\"latch\":0,\"level\":1,\"source\":\"pull-up\",\"contended\":false,"
                               "\"name\":\"door\",\"portName\":\"sensors\"}"),
                  std::string::npos)
            << all.out;
        // A watch names the line that changed, in its text and its JSON.
        for (const char *format : {"--edge=both", "--json"}) {
            SCOPED_TRACE(format);
            const fs::path errors = dir / "watch.err";
            fs::remove(errors);
            Process watch({NTSIM_PROGRAM, "watch", "--count", "1", format, "B"}, host.Clients(), errors);
            ASSERT_TRUE(ntsim::test::AwaitText(errors, "ntsim: watching since")) << ReadWholeFile(errors);
            ASSERT_EQ(run({"set", "B3=0", "B2=0"}).status, 0);
            std::string line = watch.Line();
            EXPECT_EQ(watch.Wait(), 0);
            if (std::string(format) == "--json") {
                EXPECT_NE(line.find("\"line\":\"B2\""), std::string::npos) << line;
                EXPECT_NE(line.find("\"name\":null,\"portName\":\"sensors\"}"), std::string::npos) << line;
            } else {
                EXPECT_NE(line.find(" board0 B2 (sensors) 1->0 outside"), std::string::npos) << line;
            }
            ASSERT_EQ(run({"release"}).status, 0);
        }
        // The trace's wires bear the names after the lines', unique across the boards.
        const fs::path trace = dir / "named.vcd";
        Outcome record = run({"record", "--vcd", trace.string(), "--seconds", "0.05", "--vectors"});
        ASSERT_EQ(record.status, 0) << record.err;
        const std::string dump = ReadWholeFile(trace);
        for (const char *wire : {" board0_A0_motor $end", " board0_B3_door $end", " board0_B_sensors [7:0] $end",
                                 " board1_A0_pump $end", " board0_A1 $end", " board1_B [7:0] $end"})
            EXPECT_NE(dump.find(wire), std::string::npos) << wire;
    }
}

} // namespace

// Every command that takes a line takes its name, on the board whose name it is, and a name that
// means nothing or more than one thing is a usage error naming it.
TEST_F(OutsideCommandsNamed, EveryCommandTakesANameWhereItTakesALine)
{
    ASSERT_NO_FATAL_FAILURE(StartNamedHost("A0 = \"motor\", B = \"sensors\", C = \"spare\"", "A0 = \"pump\", C = \"spare\""));
    const fs::path dir = dir_;
    ntsim::test::UpHost &host = *host_;
    {
        const std::string onTheHost = "env -u NTSIM_DBGLOG NTSIM_HOST=" + host.Socket() + " " NTSIM_PROGRAM " ";
        auto run = [&](const std::string &words, const std::string &input = "") {
            return ntsim::test::RunShell(dir, onTheHost + words, input);
        };
        struct Step {
            const char *words;
            int status;
            std::string out;
            const char *input = "";
        };
        const Step steps[] = {
            {"set sensors=0x5a motor=0", 0, ""},
            {"wait sensors=0x5a motor=0 --timeout 2s", 0, ""},
            // A name of board 1 alone takes its command there, ports and lines with it.
            {"set pump=0 B=0x01", 0, ""},
            {"wait --board 1 A0=0 B=1 --timeout 2s", 0, ""},
            {"shell", 1,
             "sensors=0x5a motor=0 B3=1\npump=0 B=0x01\nok\nok\n"
             "error: spare: names board0's C and board1's C: give the board (--board N)\n",
             "lines sensors motor B3\nlines pump B\nrelease pump B\npulse motor=1 --for 1ms\nlines spare\n"},
            {"release --board 1 spare", 0, ""},
            {"pulse pump=1 --for 1ms", 0, ""},
            {"set --toggle 1ms,0 pump=1", 0, ""},
            {"sequence -", 0, "", "at 0ms pump=0\nat 1ms release pump\n"},
            {"release sensors motor", 0, ""},
            {"wait --board 1 A0=1 B=0xff --timeout 2s", 0, ""},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.words);
            Outcome outcome = run(step.words, step.input);
            EXPECT_EQ(outcome.status, step.status) << outcome.err;
            EXPECT_EQ(outcome.out, step.out);
            EXPECT_EQ(outcome.err, "");
        }

        // A watch of a name shows that line of its board alone.
        const fs::path errors = dir / "watch.err";
        Process watch({NTSIM_PROGRAM, "watch", "--count", "1", "pump"}, host.Clients(), errors);
        ASSERT_TRUE(ntsim::test::AwaitText(errors, "ntsim: watching since")) << ReadWholeFile(errors);
        ASSERT_EQ(run("set A0=0").status, 0);
        ASSERT_EQ(run("set --board 1 A0=0").status, 0);
        EXPECT_NE(watch.Line().find(" board1 A0 (pump) 1->0 outside"), std::string::npos);
        EXPECT_EQ(watch.Wait(), 0);

        const std::pair<const char *, std::string> refused[] = {
            {"set valve=1", "ntsim: set: valve=1: valve: no such port, line or name (ports are A, B, C or 0, 1, 2; a "
                            "line is a port letter and a bit, as B3; names are the machine file's)"},
            {"set Motor=1", "ntsim: set: Motor=1: Motor: no such port, line or name (ports are A, B, C or 0, 1, 2; a "
                            "line is a port letter and a bit, as B3; names are the machine file's)"},
            {"wait spare=0", "ntsim: wait: spare=0: spare: names board0's C and board1's C: give the board (--board N)"},
            {"release --board 1 motor",
             "ntsim: release: motor: no port, line or name of board1 (board0's A0 has that name)"},
            {"pulse motor=0x10 --for 1ms", "ntsim: pulse: motor=0x10: motor is line A0 of board0: a line takes 0 or 1"},
            {"set motor=1 pump=1",
             "ntsim: set: pump=1: pump: a name of board1, but motor is one of board0: one command takes the lines of "
             "one board"},
            {"watch spare", "ntsim: watch: spare: names board0's C and board1's C: give the board (--board N)"},
        };
        for (const auto &[words, line] : refused) {
            SCOPED_TRACE(words);
            Outcome outcome = run(words);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), line);
        }
        // A word that can be no name is refused without a host; one that may be one needs the host.
        Outcome unhosted = ntsim::test::RunShell(dir, NTSIM_PROGRAM " set --socket /nonexistent.sock B=256");
        EXPECT_EQ(unhosted.status, 2) << unhosted.err;
        unhosted = ntsim::test::RunShell(dir, NTSIM_PROGRAM " set --socket /nonexistent.sock motor=1");
        EXPECT_EQ(unhosted.status, 3) << unhosted.err;
    }
}

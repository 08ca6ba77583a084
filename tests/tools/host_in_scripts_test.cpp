// The hosted machine as a shell script drives it: a detached host's lines for the shell, a host
// that cannot serve, and the long-running commands' ends, through the real programs.
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ntsim::test::AwaitText;
using ntsim::test::Outcome;

const std::string kNtsim = NTSIM_PROGRAM;
// A shell with none of the platform's settings of the test's own environment.
const std::string kClean = "env -u NTSIM_HOST -u NTSIM_DBGLOG -u NTSIM_MACHINE -u NTSIM_MSGLOG ";

// Tests on this fixture start their own hosts, so they can choose the machine, detach the host or
// kill it. ScriptsOnAHost below adds one host that is up for the whole test.
class HostInScripts : public ScratchFolderTest {
protected:
    void TearDown() override
    {
        // A detached host that a failed test left running ends by its own pid.
        for (const fs::directory_entry &entry : fs::directory_iterator(dir_)) {
            // The pid must be above zero before the kill: kill(0) would signal the test's own
            // process group and a negative pid another group. A file that holds no number leaves
            // it at 0 and is passed over.
            pid_t pid = 0;
            if (entry.path().extension() == ".pid" && std::ifstream(entry.path()) >> pid && pid > 0)
                kill(pid, SIGKILL);
        }
    }

    // Runs the text as a script in the scratch folder and gives its status and both outputs. Only
    // what the script itself exports reaches the programs in it, and a script that hangs is ended
    // after 60 seconds.
    Outcome Shell(const std::string &script)
    {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before sh reads it. Each call overwrites the last script.
        std::ofstream(dir_ / "script.sh") << script;
        return ntsim::test::RunShell(dir_, kClean + "timeout 60 sh script.sh");
    }

    // Whether a host answers on the test's socket.
    bool Served()
    {
        return ntsim::test::RunToEnd({kNtsim, "lines", "--socket", socket_}, {}, dir_ / "probe.err").status == 0;
    }
};

TEST_F(HostInScripts, ADetachedHostsLinesExportTheSocketToEveryProgramOfTheShell)
{
    // Only `up` is told the socket. The set, the client and the down after it find the host
    // through the NTSIM_HOST that eval took from up's output, and port 1 reading 0x5a shows that
    // they reached the same one.
    Outcome run = Shell("eval \"$(" + kNtsim + " up --detach --socket " + socket_ + ")\" || exit 9\n" +
                        kNtsim + " set B=0x5a\n" BOARD_CLIENT " open 0 read 1 close\n" + kNtsim + " down\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "open ok\nread 1 0x5a\nclose ok\nunload: nothing left behind\n") << run.err;
    // A socket path that a shell must be given quoted.
    Outcome quoted = Shell("eval \"$(" + kNtsim + " up --detach --socket \"$PWD/it's here.sock\")\" || exit 9\n"
                           "printf '%s\\n' \"$NTSIM_HOST\"\n" + kNtsim + " down\n");
    // The path holds an apostrophe and a blank. Printing the variable from inside the shell shows
    // that eval gave back the very path, and the down that follows shows that it works.
    EXPECT_EQ(quoted.out, dir_.string() + "/it's here.sock\nunload: nothing left behind\n") << quoted.err;
}

TEST_F(HostInScripts, AHostWhoseDriverDoesNotLoadServesNobodyWithOrWithoutDetach)
{
    // With --detach the command must not return success before the driver's load is decided, so
    // both forms are held to the same status, output and leftovers.
    for (const char *detach : {"", " --detach"}) {
        SCOPED_TRACE(detach);
        Outcome up = ntsim::test::RunShell(dir_, kClean + "NTSIM_MACHINE=" EXAMPLE_MACHINES "/no-board.toml timeout 20 " +
                                                  kNtsim + " up --socket " + socket_ + detach);
        // A command that hung would be ended by timeout with 124, so a 1 also says that it gave up
        // by itself.
        EXPECT_EQ(up.status, 1) << up.out << up.err;
        // A script that evaluates this output would otherwise go on with the socket of a host that
        // is not there.
        EXPECT_EQ(up.out.find("NTSIM_HOST="), std::string::npos) << up.out;
        EXPECT_NE(up.err.find("ntsim: load: failed with status c0000"), std::string::npos) << up.err;
        EXPECT_FALSE(fs::exists(socket_));
    }
}

TEST_F(HostInScripts, ADetachedHostWhoseLinesCannotBeSaidIsStopped)
{
    // Writing to /dev/full fails for lack of space. In the other case the sleep lets `true` exit
    // first, so the write meets a pipe without a reader. The status goes to a file because a
    // pipeline reports that of its last command, here `true`.
    const std::pair<const char *, std::string> cases[] = {
        {"a full device", kNtsim + " up --detach --socket " + socket_ + " >/dev/full; echo $? >status"},
        {"a pipe that nobody reads", "{ sleep 0.5; " + kNtsim + " up --detach --socket " + socket_ +
                                         "; echo $? >status; } | true"},
    };
    for (const auto &[name, script] : cases) {
        SCOPED_TRACE(name);
        Outcome run = Shell(script + "\nsleep 0.1\n");
        std::string status;
        std::ifstream(dir_ / "status") >> status;
        EXPECT_EQ(status, "1") << run.err;
        EXPECT_NE(run.err.find("ntsim: standard output: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(": the host is stopped\n"), std::string::npos) << run.err;
        // The caller never learnt the socket, so a host left running would be one that nobody
        // knows to stop. Both the answer on the socket and its file must be gone.
        EXPECT_FALSE(Served());
        EXPECT_FALSE(fs::exists(socket_));
    }
}

// One host per test, started before the body and stopped after it. Start leaves a command running
// beside the test, while Ntsim waits for its command to end; both reach the host through the
// settings that Clients() gives.
class ScriptsOnAHost : public HostInScripts {
protected:
    void SetUp() override
    {
        HostInScripts::SetUp();
        host_ = std::make_unique<ntsim::test::UpHost>(kNtsim, dir_);
        // The host's ready line is awaited here, so no test starts a client before the host has
        // named its socket.
        ASSERT_EQ(host_->ReadyLine(), "NTSIM_HOST=" + socket_) << host_->Errors();
    }
    void TearDown() override
    {
        // A clean exit of the host is part of every test on this fixture, so a test that kills its
        // host cannot use it. The stop comes before the base's sweep, which kills whatever a pid
        // file still names.
        EXPECT_EQ(host_->Stop().status, 0) << host_->Errors();
        host_.reset();
        HostInScripts::TearDown();
    }
    // The command's errors go to NAME.err, where Errors and AwaitText look for them. A test that
    // uses a name again removes the file first, so that the armed line of an earlier round cannot
    // answer for the next.
    std::unique_ptr<Process> Start(std::vector<std::string> words, const std::string &name)
    {
        words.insert(words.begin(), kNtsim);
        return std::make_unique<Process>(words, host_->Clients(), dir_ / (name + ".err"));
    }
    std::string Errors(const std::string &name) { return ReadWholeFile(dir_ / (name + ".err")); }
    // `ntsim WORDS MORE` run to its end on the host: its exit status.
    int Ntsim(std::vector<std::string> words, const std::vector<std::string> &more)
    {
        // The words come in two parts so that a table's row can be put after a fixed command, as
        // in Ntsim({"set"}, row).
        words.insert(words.begin(), kNtsim);
        words.insert(words.end(), more.begin(), more.end());
        return ntsim::test::RunToEnd(words, host_->Clients(), dir_ / "ntsim.err").status;
    }

    std::unique_ptr<ntsim::test::UpHost> host_;
};

// A signal may be sent only once the armed text is there. One sent earlier could find the program
// before it handles signals, and the default action would end it with another status.
struct LongRunning {
    std::vector<std::string> words;
    const char *armed; // on standard error once it runs; null: its first line of output
};

TEST_F(ScriptsOnAHost, ALongRunningCommandThatASignalEndsExitsZero)
{
    const LongRunning commands[] = {
        {{"watch"}, "ntsim: watching since "},
        {{"record", "--vcd", (dir_ / "trace.vcd").string()}, "ntsim: recording to "},
        {{"dbg", "-f"}, nullptr},
    };
    for (const LongRunning &command : commands) {
        // SIGINT is what Ctrl-C sends and SIGTERM what kill sends by default; a script may end a
        // command with either.
        for (int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(command.words[0] + " " + strsignal(signal));
            // The signal's number keeps the rounds' error files apart: watch2.err for SIGINT,
            // watch15.err for SIGTERM.
            const std::string name = command.words[0] + std::to_string(signal);
            auto process = Start(command.words, name);
            if (command.armed)
                ASSERT_TRUE(AwaitText(dir_ / (name + ".err"), command.armed)) << Errors(name);
            else
                ASSERT_NE(process->Line(), "") << Errors(name);
            process->Signal(signal);
            EXPECT_EQ(process->Wait(10s), 0) << Errors(name);
        }
    }
}

TEST_F(ScriptsOnAHost, ARecordTellsAtOnceOfATargetThatCannotTakeItAndRemovesNothingItDidNotMake)
{
    // A plain open of a FIFO for writing blocks until somebody reads it, so a record that did not
    // look first would hang here without a word.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/full", "ntsim: --vcd /dev/full: cannot write it: No space left on device\n"},
        {(dir_ / "fifo").string(), "ntsim: --vcd " + (dir_ / "fifo").string() + ": a FIFO that nobody reads\n"},
        {(dir_ / "none/x.vcd").string(),
         "ntsim: --vcd " + (dir_ / "none/x.vcd").string() + ": cannot write it: No such file or directory\n"},
    };
    for (const auto &[target, error] : cases) {
        SCOPED_TRACE(target);
        auto record = Start({"record", "--vcd", target, "--seconds", "30"}, "record");
        // The wait is shorter than the 30 seconds asked for, so a status of 3 within it means that
        // the target was refused at the start and not when the recording was over.
        EXPECT_EQ(record->Wait(10s), 3);
        EXPECT_EQ(Errors("record"), error);
        fs::remove(dir_ / "record.err");
    }
    // A record that tidies up after a failure must not unlink a target that was there before it.
    // Run as root, that would take the device itself away.
    struct stat node{};
    ASSERT_EQ(stat("/dev/full", &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));
    EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
}

TEST_F(ScriptsOnAHost, ARecordToStandardOutputSaysWhenItBeginsAndEndsAndStartsAtTimeZero)
{
    Outcome record = ntsim::test::RunShell(dir_, kClean + kNtsim + " record --socket " + socket_ + " --vcd - --seconds 0.3");
    EXPECT_EQ(record.status, 0) << record.err;
    // The "-" stands for standard output and must not become a file of that name.
    EXPECT_FALSE(fs::exists(dir_ / "-"));
    EXPECT_NE(record.out.find("$enddefinitions $end\n#0\n$dumpvars\n"), std::string::npos) << record.out;
    EXPECT_NE(record.out.find(" s of the host's clock $end\n"), std::string::npos) << record.out;
    // Finding the text at position 0 makes this a test of the beginning only, since what follows
    // "recorded " differs from run to run. The messages go to standard error, which keeps the
    // trace on standard output fit for a pipe.
    EXPECT_EQ(record.err.rfind("ntsim: recording to standard output: for 0.300 s\nntsim: recorded ", 0), 0u)
        << record.err;
}

TEST_F(ScriptsOnAHost, ASlowWatcherLosesEventsAndSaysSoButKeepsItsWatch)
{
    auto watch = Start({"watch"}, "watch");
    ASSERT_TRUE(AwaitText(dir_ / "watch.err", "ntsim: watching since ")) << Errors("watch");
    // A stopped process reads nothing, so the events of the 100000 writes pile up between the host
    // and the watcher until there is no more room.
    watch->Signal(SIGSTOP);
    Outcome writes = ntsim::test::RunToEnd({BOARD_CLIENT, "open", "0", "dir", "0x8b", "writes", "100000"},
                                        host_->Clients(), dir_ / "writes.err");
    // The client gets to its end while the watcher is stopped: a stalled watcher must not hold up
    // the board's own program.
    EXPECT_EQ(writes.out, "open ok\ndir ok\nwrites done\n") << writes.err;
    // A reader that stalls longer than any send's limit on the host.
    std::this_thread::sleep_for(3s);
    watch->Signal(SIGCONT);
    // Once the watcher has caught up, a change is shown again.
    bool seen = false;
    // A change made while the backlog is still being read may itself be lost, so one try is not
    // enough. Each round makes a new fall of C7 and then reads lines until one shows it or none
    // comes for 300 ms.
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
        ASSERT_EQ(ntsim::test::RunToEnd({kNtsim, "set", "C7=0"}, host_->Clients(), dir_ / "set.err").status, 0);
        ASSERT_EQ(ntsim::test::RunToEnd({kNtsim, "release", "C7"}, host_->Clients(), dir_ / "set.err").status, 0);
        for (std::string line; !seen && !(line = watch->Line(300ms)).empty();)
            seen = line.find(" board0 C7 1->0 outside") != std::string::npos;
    }
    EXPECT_TRUE(seen) << Errors("watch");
    watch->Signal(SIGINT);
    // A watch ended by SIGINT exits 0 elsewhere in these tests. Here it is 1, so that a script can
    // tell that what it was shown is not complete.
    EXPECT_EQ(watch->Wait(), 1);
    EXPECT_NE(Errors("watch").find(" events were lost: the host does not wait for a watcher that reads too slowly\n"),
              std::string::npos)
        << Errors("watch");
    // The loss must be told as a loss. Any of these texts would mean that the slow watcher had
    // been cut off instead.
    for (const char *end : {"the host stopped", "went away", "ended the connection"})
        EXPECT_EQ(Errors("watch").find(end), std::string::npos) << Errors("watch");
}

TEST_F(ScriptsOnAHost, AFollowOfTheDebugOutputEndsWithTheUnloadsTexts)
{
    auto follow = Start({"dbg", "-f"}, "follow");
    // The first line shows that the follow is connected; a down sent before that could end the
    // host before the follow had reached it.
    ASSERT_NE(follow->Line(), "") << Errors("follow");
    ASSERT_EQ(ntsim::test::RunToEnd({kNtsim, "down", "--socket", socket_}, {}, dir_ / "down.err").status, 0);
    EXPECT_EQ(follow->Wait(10s), 0) << Errors("follow");
    // The follow has ended by now, so this is all it still had to say. The unload's texts are
    // written while the host goes down and must arrive before the connection closes.
    std::string rest = follow->RestOfOutput();
    EXPECT_NE(rest.find("ZarnUnload()\nExiting ZarnUnload()\n"), std::string::npos) << rest;
    // The `down` above has already ended the host, so its end is taken in here, before TearDown
    // calls Stop.
    host_->Ended();
}

TEST_F(HostInScripts, AHostThatDiesIsNoCleanStopForTheCommandsThatFollowIt)
{
    // The test kills this host, so it starts its own: the TearDown of ScriptsOnAHost wants a
    // status of 0.
    ntsim::test::UpHost host(kNtsim, dir_);
    ASSERT_EQ(host.ReadyLine(), "NTSIM_HOST=" + socket_) << host.Errors();
    const std::pair<std::vector<std::string>, const char *> commands[] = {
        {{kNtsim, "watch"}, "ntsim: watching since "},
        {{kNtsim, "record", "--vcd", (dir_ / "trace.vcd").string()}, "ntsim: recording to "},
        {{kNtsim, "dbg", "-f"}, nullptr},
    };
    std::vector<std::unique_ptr<Process>> followers;
    for (const auto &[argv, armed] : commands) {
        // argv[1] is the command's word, which gives watch.err, record.err and dbg.err; the loop
        // at the end builds the same names again.
        const fs::path err = dir_ / (argv[1] + ".err");
        followers.push_back(std::make_unique<Process>(argv, host.Clients(), err));
        if (armed)
            ASSERT_TRUE(AwaitText(err, armed)) << ReadWholeFile(err);
        else
            ASSERT_NE(followers.back()->Line(), "");
    }
    host.Program().Signal(SIGKILL);
    // A program that a signal killed is reported as a shell reports it, 128 plus the signal: 137
    // for SIGKILL.
    EXPECT_EQ(host.Ended().status, 128 + SIGKILL);
    for (size_t n = 0; n < followers.size(); ++n) {
        SCOPED_TRACE(commands[n].first[1]);
        // After a clean stop a follower exits 0, as the test of the unload's texts shows. A 1 here
        // lets a script tell the two ends apart.
        EXPECT_EQ(followers[n]->Wait(10s), 1);
        EXPECT_NE(ReadWholeFile(dir_ / (commands[n].first[1] + ".err")).find(": the host went away without stopping\n"),
                  std::string::npos)
            << ReadWholeFile(dir_ / (commands[n].first[1] + ".err"));
    }
}

TEST_F(ScriptsOnAHost, OneDriveOfSeveralPortsIsOneMomentOfTheTrace)
{
    const fs::path trace = dir_ / "trace.vcd";
    auto record = Start({"record", "--vcd", trace.string()}, "record");
    ASSERT_TRUE(AwaitText(dir_ / "record.err", "ntsim: recording to ")) << Errors("record");
    // The lines rest at 1. B=0x00 lowers all eight of B and C=0xf0 the lower four of C, which
    // makes the twelve changes counted below.
    ASSERT_EQ(ntsim::test::RunToEnd({kNtsim, "set", "B=0x00", "C=0xf0"}, host_->Clients(), dir_ / "set.err").status, 0);
    ASSERT_TRUE(AwaitText(dir_ / "trace.vcd", "\n#")) << ReadWholeFile(trace);
    record->Signal(SIGINT);
    ASSERT_EQ(record->Wait(10s), 0) << Errors("record");
    // After the levels at the start: the twelve changes at one time, then the end.
    std::string text = ReadWholeFile(trace);
    // Skips the levels at the start: from $dumpvars to the $end that closes it, and 5 more for the
    // "$end\n" itself.
    std::string body = text.substr(text.find("$end\n", text.find("$dumpvars")) + 5);
    std::vector<std::string> times;
    size_t changes = 0;
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find('\n', start);
        std::string line = body.substr(start, end - start);
        if (line[0] == '#')
            times.push_back(line);
        else
            ++changes;
        start = end + 1;
    }
    // One time is that of the changes and the other that of the end. Ports that were driven one
    // after the other could show a third.
    EXPECT_EQ(times.size(), 2u) << body;
    EXPECT_EQ(changes, 12u) << body;
}

struct WaitCase {
    const char *name;
    std::vector<std::string> before; // set before the wait
    std::vector<std::string> wait;
    std::vector<std::vector<std::string>> during; // each set while it waits, in turn
    int status;
    const char *error; // a part of what it says, or null for nothing
};

TEST_F(ScriptsOnAHost, AWaitEndsOnceTheLinesHoldTogetherOrItsTimeIsUp)
{
    // The statuses keep the reasons apart: 0 when the lines held, 1 when the time was up, 2 for
    // words that are wrong and 3 for a board that is not there. The "2" is refused because it has
    // no unit.
    const WaitCase cases[] = {
        {"already true", {"B=0x5a"}, {"B=0x5a", "--timeout", "5s"}, {}, 0, nullptr},
        {"becomes true", {}, {"B0=0", "--timeout", "20s"}, {{"B0=0"}}, 0, nullptr},
        {"several lines, the last of them makes it", {}, {"B0=0", "C7=0", "--timeout", "20s"}, {{"B0=0"}, {"C7=0"}}, 0,
         nullptr},
        {"never true", {}, {"B0=0", "--timeout", "200ms"}, {}, 1,
         "ntsim: wait: B0=0: the lines did not hold within 200ms\n"},
        {"no such board", {}, {"--board", "3", "A0=1"}, {}, 3, "ntsim: --board 3: no board 3 (the machine has 1)\n"},
        {"no duration", {}, {"A0=1", "--timeout", "2"}, {}, 2, "ntsim: wait: --timeout 2: not a duration"},
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty()) {
            ASSERT_EQ(Ntsim(std::vector<std::string>{"set"}, c.before), 0);
        }
        std::vector<std::string> words{"wait"};
        words.insert(words.end(), c.wait.begin(), c.wait.end());
        auto wait = Start(words, "wait");
        for (const auto &set : c.during) {
            // Wait gives -1 while the process still runs. In the case of several lines this shows
            // that B0=0 alone does not end the wait: it goes on until C7=0 has joined it.
            EXPECT_EQ(wait->Wait(200ms), -1) << "ended before " << set[0];
            ASSERT_EQ(Ntsim(std::vector<std::string>{"set"}, set), 0);
        }
        EXPECT_EQ(wait->Wait(30s), c.status) << Errors("wait");
        if (c.error) {
            EXPECT_NE(Errors("wait").find(c.error), std::string::npos) << Errors("wait");
        } else {
            EXPECT_EQ(Errors("wait"), "");
        }
        fs::remove(dir_ / "wait.err");
        // A release without words frees the lines for the next case. Without it the B0=0 of the
        // case of several lines would make the "never true" one true at once.
        ASSERT_EQ(Ntsim({"release"}, {}), 0);
    }
}

TEST_F(ScriptsOnAHost, AWatchShowsTheChangeMadeAfterItsArmedLineEveryTime)
{
    // A watch that said it was watching a moment too early would miss the change in some runs
    // only, hence the fifty.
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        auto watch = Start({"watch", "--count", "1", "C7"}, "watch");
        ASSERT_TRUE(AwaitText(dir_ / "watch.err", "ntsim: watching since ")) << Errors("watch");
        ASSERT_EQ(Ntsim({"set", "C7=0"}, {}), 0);
        EXPECT_EQ(watch->Wait(10s), 0) << Errors("watch");
        EXPECT_NE(watch->RestOfOutput().find(" board0 C7 1->0 outside\n"), std::string::npos);
        // C7 has to be back at 1, or the next round's C7=0 would be no change and its watch would
        // have nothing to count.
        ASSERT_EQ(Ntsim({"release", "C7"}, {}), 0);
        fs::remove(dir_ / "watch.err");
    }
}

TEST_F(ScriptsOnAHost, AWatchOfOneEdgeEndsWhenNothingHasBeenShownForItsIdleTime)
{
    // The release raises C7 again, but a watch of falling edges leaves that out, so one line is
    // shown. No signal is sent: the watch ends by itself, with 0, after 500 ms without anything to
    // show.
    auto watch = Start({"watch", "--edge", "falling", "--idle-timeout", "500ms", "C"}, "watch");
    ASSERT_TRUE(AwaitText(dir_ / "watch.err", "ntsim: watching since ")) << Errors("watch");
    ASSERT_EQ(Ntsim({"set", "C7=0"}, {}), 0);
    ASSERT_EQ(Ntsim({"release", "C7"}, {}), 0);
    EXPECT_EQ(watch->Wait(10s), 0) << Errors("watch");
    std::string shown = watch->RestOfOutput();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    EXPECT_NE(shown.find(" board0 C7 1->0 outside\n"), std::string::npos) << shown;

    auto wrong = Start({"watch", "--edge", "up"}, "wrong");
    EXPECT_EQ(wrong->Wait(10s), 2);
    EXPECT_EQ(Errors("wrong").rfind("ntsim: watch: --edge up: an edge is rising, falling or both\n", 0), 0u);
}

struct TimedCase {
    const char *name;
    std::vector<std::string> words;
    std::string input;              // on the command's standard input
    std::vector<int> levels;        // B0's levels, in turn, as a watch shows them
    const char *after;              // B0's row of `lines` after
};

TEST_F(ScriptsOnAHost, TheHostPlaysPulsesTogglesAndSequencesInTheirOrder)
{
    // The order of the rows matters, since a line keeps what the row before left. The pulse ends
    // on the pull-up at 1, the second pulse returns to the outside drive at 0, so the toggle's
    // first 1 is a change: 1 at once, 0 after 2 ms, 1 after 3 ms more, and the 0 ends it. The
    // sequence then starts from that 1.
    const TimedCase cases[] = {
        {"a pulse", {"pulse", "B0=0", "--for", "5ms"}, "", {0, 1}, "0      0     B0    input                0     0      1      pull-up"},
        {"a pulse of a line driven from outside", {"pulse", "B0=1", "--for", "1ms"}, "", {1, 0},
         "0      0     B0    input                0     0      0      outside"},
        {"a toggle once through", {"set", "--toggle", "2ms,3ms,0", "B0=1"}, "", {1, 0, 1},
         "0      0     B0    input                0     0      1      outside"},
        {"a sequence from standard input", {"sequence", "-"}, "at 0ms B0=0\nat 1ms B0=1\nat 2ms end\nrepeat 3\n",
         {0, 1, 0, 1, 0, 1}, "0      0     B0    input                0     0      1      outside"},
    };
    for (const TimedCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The line is driven before the watch starts, so this fall to 0 is not among the levels
        // that the watch shows.
        if (std::string(c.name) == "a pulse of a line driven from outside") {
            ASSERT_EQ(Ntsim({"set", "B0=0"}, {}), 0);
        }
        auto watch = Start({"watch", "B0"}, "watch");
        ASSERT_TRUE(AwaitText(dir_ / "watch.err", "ntsim: watching since ")) << Errors("watch");
        // env first removes the test's own NTSIM_HOST and then sets the one given here. The
        // command goes through a shell because a sequence reads its steps from standard input.
        std::string command = kClean + "NTSIM_HOST=" + socket_ + " " + kNtsim;
        for (const std::string &word : c.words)
            command += " " + word;
        Outcome played = ntsim::test::RunShell(dir_, command, c.input);
        EXPECT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.out + played.err, "");
        std::vector<int> levels;
        for (size_t n = 0; n < c.levels.size(); ++n) {
            // "12.345 board0 B0 1->0 outside"
            std::string line = watch->Line(10s);
            // The level after the change stands two characters past the arrow's start: "1->0"
            // gives 0. A line without an arrow becomes -1, which equals no expected level.
            size_t arrow = line.find("->");
            levels.push_back(arrow == std::string::npos ? -1 : line[arrow + 2] - '0');
        }
        EXPECT_EQ(levels, c.levels);
        watch->Signal(SIGINT);
        EXPECT_EQ(watch->Wait(10s), 0);
        fs::remove(dir_ / "watch.err");
        // The levels alone cannot tell a line that was let go from one that is driven to 1. The
        // row also names the source, pull-up or outside.
        Outcome lines = ntsim::test::RunToEnd({kNtsim, "lines"}, host_->Clients(), dir_ / "lines.err");
        EXPECT_NE(lines.out.find(std::string("\n") + c.after + "\n"), std::string::npos) << lines.out;
    }
}

TEST_F(ScriptsOnAHost, AToggleGoesOnUntilASignalEndsIt)
{
    // The watch ends after four changes, more than one round of on and off, so the toggle has
    // repeated. With no closing 0 in its times it is still running afterwards, which the -1
    // confirms.
    auto watch = Start({"watch", "--count", "4", "C7"}, "watch");
    ASSERT_TRUE(AwaitText(dir_ / "watch.err", "ntsim: watching since ")) << Errors("watch");
    auto toggle = Start({"set", "--toggle", "2ms", "C7=0"}, "toggle");
    EXPECT_EQ(watch->Wait(10s), 0) << Errors("watch");
    EXPECT_EQ(toggle->Wait(100ms), -1) << Errors("toggle");
    toggle->Signal(SIGTERM);
    EXPECT_EQ(toggle->Wait(10s), 0) << Errors("toggle");
    EXPECT_EQ(Errors("toggle"), "");
}

TEST_F(HostInScripts, LinesThatTheCableHoldsOrThatTwoOutputsFightOverAreNamed)
{
    ntsim::test::UpHost host(kNtsim, dir_, {{"NTSIM_MACHINE", EXAMPLE_MACHINES "/loopback.toml"}});
    ASSERT_EQ(host.ReadyLine(), "NTSIM_HOST=" + socket_) << host.Errors();
    auto run = [&](std::vector<std::string> argv) { return ntsim::test::RunToEnd(argv, host.Clients(), dir_ / "run.err"); };
    // A an output at 0x5a, B an input: the cable carries A's levels to B.
    ASSERT_EQ(run({BOARD_CLIENT, "open", "0", "dir", "0x8b", "write", "0", "0x5a"}).status, 0);
    Outcome set = run({kNtsim, "set", "B1=0"});
    EXPECT_EQ(set.status, 0);
    // 0x5a has bit 1 set, so the cable holds B1 at 1 and a 0 from outside cannot take. The command
    // still exits 0 and only says so.
    EXPECT_EQ(set.err, "ntsim: board0 B1 is held by the loopback cable, which the board drives: it stays 1\n");

    // A and B both outputs, high; then A low: every line of A and B is fought over.
    Process watch({kNtsim, "watch", "A0"}, host.Clients(), dir_ / "watch.err");
    ASSERT_TRUE(AwaitText(dir_ / "watch.err", "ntsim: watching since ")) << ReadWholeFile(dir_ / "watch.err");
    // 0x89 differs from the 0x8b above in bit 1 and makes B an output as well, so the cable now
    // ties two outputs together.
    ASSERT_EQ(run({BOARD_CLIENT, "open", "0", "dir", "0x89", "write", "0", "0xff", "write", "1", "0xff", "write", "0",
                   "0x00"})
                  .status,
              0);
    // A0 (low since 0x5a) rises with both ports' writes, then falls fought over.
    const char *const expected[] = {" board0 A0 0->1 board", " board0 A0 1->0 board, fought over"};
    for (const char *change : expected) {
        std::string line = watch.Line(10s);
        // The time in front differs from run to run, so the comparison starts at the first blank.
        EXPECT_EQ(line.substr(line.find(' ')), change);
    }
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(10s), 0);
    Outcome lines = run({kNtsim, "lines"});
    EXPECT_NE(lines.out.find("\n0      0     A0    output               0     0      0      board, fought over\n"),
              std::string::npos)
        << lines.out;
    // The board wrote 1 to B0 and the line is still at 0: where the two outputs disagree, the low
    // one wins.
    EXPECT_NE(lines.out.find("\n0      0     B0    output               0     1      0      board, fought over\n"),
              std::string::npos);
    EXPECT_NE(lines.out.find("BOARD  SLOT  DRIVER'S SLOT  I/O    IRQ  ENABLED\n0      0     1              0x300  5    "
                             "yes\n\n"),
              std::string::npos);
    set = run({kNtsim, "set", "B0=1"});
    EXPECT_EQ(set.err, "ntsim: board0 B0 is fought over by two outputs that the loopback cable ties: it stays 0\n");
}

TEST_F(ScriptsOnAHost, AShellAnswersEachCommandOnOneLine)
{
    // The comment and the empty line get no answer, so these fourteen lines give twelve. `lines B3
    // B1 C` is answered in the order asked, and both bits are 1 in 0x5a.
    const std::string commands = "set B=0x5a\nlines\nlines B3 B1 C\n# a comment\n\nrelease B\nlines B\n"
                                 "wait B0=1 --timeout 1s\nwait B0=0 --timeout 10ms\npulse C7=0 --for 1ms\n"
                                 "sleep 1ms\nbogus\nset D=1\nlines C7\n";
    Outcome shell = ntsim::test::RunShell(dir_, kClean + "NTSIM_HOST=" + socket_ + " " + kNtsim + " shell", commands);
    // A command that fails does not end the shell: C7 is still answered after two errors. The
    // errors are answers too and stand on standard output; the exit status alone tells at the end
    // that something failed.
    EXPECT_EQ(shell.status, 1) << shell.err;
    EXPECT_EQ(shell.out, "ok\n"
                         "A=0xff B=0x5a C=0xff\n"
                         "B3=1 B1=1 C=0xff\n"
                         "ok\n"
                         "B=0xff\n"
                         "ok\n"
                         "timeout\n"
                         "ok\n"
                         "ok\n"
                         "error: bogus: no such command (set, release, lines, wait, pulse, sleep)\n"
                         "error: D=1: D: no such port (ports are A, B, C or 0, 1, 2)\n"
                         "C7=1\n");
    EXPECT_EQ(shell.err, "");

    // A board that drives a line is said in the answer; a shell whose commands all work exits 0.
    ASSERT_EQ(ntsim::test::RunToEnd({BOARD_CLIENT, "open", "0", "dir", "0x8b", "write", "0", "0x01"}, host_->Clients(),
                                 dir_ / "client.err")
                  .status,
              0);
    shell = ntsim::test::RunShell(dir_, kClean + "NTSIM_HOST=" + socket_ + " " + kNtsim + " shell", "set A0=0\nlines A0\n");
    EXPECT_EQ(shell.status, 0) << shell.err;
    // The board's 0x01 drives A0 to 1. A drive that could not take is still "ok" with a remark, so
    // it does not change the exit status.
    EXPECT_EQ(shell.out, "ok; board0 A0 is driven by the board: it stays 1\nA0=1\n");
}

TEST_F(ScriptsOnAHost, WatchAndWaitSayTheSameAsJsonForScripts)
{
    auto watch = Start({"watch", "--json", "--count", "1", "C7"}, "watch");
    ASSERT_TRUE(AwaitText(dir_ / "watch.err", "ntsim: watching since ")) << Errors("watch");
    ASSERT_EQ(Ntsim({"set", "C7=0"}, {}), 0);
    EXPECT_EQ(watch->Wait(10s), 0) << Errors("watch");
    std::string shown = watch->RestOfOutput();
    // The time differs from run to run, so the beginning and the part after it are checked apart.
    EXPECT_EQ(shown.rfind("{\"time\":", 0), 0u) << shown;
    EXPECT_NE(shown.find(",\"board\":0,\"line\":\"C7\",\"port\":\"C\",\"bit\":7,\"from\":1,\"to\":0,"
                         "\"source\":\"outside\",\"contended\":false,\"name\":null,\"portName\":null}\n"),
              std::string::npos)
        << shown;

    // C7 is still at 0 from the set above, so this wait holds at once and needs no timeout.
    Outcome held = ntsim::test::RunToEnd({kNtsim, "wait", "--json", "C7=0"}, host_->Clients(), dir_ / "wait.err");
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(held.out.rfind("{\"held\":true,\"time\":", 0), 0u) << held.out;
    Outcome never = ntsim::test::RunToEnd({kNtsim, "wait", "--json", "C7=1", "--timeout", "50ms"}, host_->Clients(),
                                          dir_ / "wait.err");
    EXPECT_EQ(never.status, 1);
    // Nobody releases C7, so the 50 ms run out. The answer is on standard output even then, and it
    // has no time because there was no moment at which the line held.
    EXPECT_EQ(never.out, "{\"held\":false}\n");
}

} // namespace

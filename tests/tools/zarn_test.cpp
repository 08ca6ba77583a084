// `zarn` as a user runs it, on the embedded kernel and against a host of `ntsim up` (the same
// cases both ways): each command's output, messages and exit status, the conventions of --help
// and --version, and its man page.
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using ntsim::test::Outcome;

enum class Kernel { Embedded, OnAHost };

// Board 0 at 0x300 whose port inputs read A 0x5a, B 0x00 (C floats high); `extra` is appended.
const char *const kMachine = "[[slot]]\nnumber = 0\npos = [0x51, 0x03, 0x00, 0x00]\nlines = { A = 0x5A, B = 0x00 }\n";

class ZarnTool : public ScratchFolderTest {
protected:
    // Runs `zarn ARGUMENTS` on kMachine plus `extra`, with `input` on standard input: on a
    // kernel of its own, or on a fresh host of that machine, so that no run sees another's
    // board.
    Outcome Zarn(const std::string &arguments, const std::string &input = "", const std::string &extra = "",
                 const std::string &prefix = "", Kernel kernel = Kernel::Embedded)
    {
        const std::string machine = (dir_ / "machine.toml").string();
        std::ofstream(machine) << kMachine << extra;
        const std::string command = prefix + ZARN_PROGRAM " " + arguments;
        if (kernel == Kernel::Embedded)
            return ntsim::test::RunShell(
                dir_, "env -u NTSIM_DBGLOG -u NTSIM_MSGLOG -u NTSIM_HOST NTSIM_MACHINE=" + machine + " " + command, input);
        ntsim::test::UpHost host(NTSIM_PROGRAM, dir_, {{"NTSIM_MACHINE", machine}});
        EXPECT_EQ(host.ReadyLine(), "NTSIM_HOST=" + host.Socket()) << host.Errors();
        Outcome outcome = ntsim::test::RunShell(
            dir_, "env -u NTSIM_DBGLOG -u NTSIM_MSGLOG -u NTSIM_MACHINE NTSIM_HOST=" + host.Socket() + " " + command,
            input);
        EXPECT_EQ(host.Stop().status, 0) << host.Errors();
        return outcome;
    }
};

// The cases that mean the same on either kernel.
class ZarnBothWays : public ZarnTool, public ::testing::WithParamInterface<Kernel> {
protected:
    Outcome Zarn(const std::string &arguments, const std::string &input = "", const std::string &prefix = "")
    {
        return ZarnTool::Zarn(arguments, input, "", prefix, GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, ZarnBothWays, ::testing::Values(Kernel::Embedded, Kernel::OnAHost),
                         [](const ::testing::TestParamInfo<Kernel> &info) {
                             return info.param == Kernel::Embedded ? "Embedded" : "OnAHost";
                         });

struct CommandCase {
    const char *arguments;
    int exitStatus;
    std::string out;
    std::string err;   // all of standard error
    std::string input; // standard input, for the shell
};

TEST_P(ZarnBothWays, EachCommandPrintsItsResultAndExitsWithWhatHappened)
{
    const CommandCase cases[] = {
        {"info", 0, "Base=0x300 IRQ=5 AdapterID=0x6028 Enabled=1 Direction=0x9b Slot=1\n", "", ""},
        {"read A b 2", 0, "A=0x5a\nB=0x00\nC=0xff\n", "", ""},
        // The same words as JSON, in the order the ports are named.
        {"info --json", 0, "{\"Base\":768,\"IRQ\":5,\"AdapterID\":24616,\"Enabled\":true,\"Direction\":155,\"Slot\":1}\n",
         "", ""},
        {"read --json C A", 0, "{\"C\":255,\"A\":90}\n", "", ""},
        {"read --json --board 1 A", 1, "", "Zarn_OpenBoard(): Error opening device. (answered OK)\n", ""},
        {"dir 0x80", 0, "", "", ""},
        {"dir A=out B=in C=out", 0, "", "", ""},
        // Direction is learnt from this process's own calls: a fresh one sees every port as input.
        {"write A=0x55", 1, "", "Zarn_WriteDigitalPort(): Error, port is an input. (answered OK)\n", ""},
        {"write --dir 0x8b A=0x55", 0, "", "", ""},
        {"write --dir 0x8b A=1 B=2", 1, "", "Zarn_WriteDigitalPort(): Error, port is an input. (answered OK)\n", ""},
        {"info --board 1", 1, "", "Zarn_OpenBoard(): Error opening device. (answered OK)\n", ""},
        {"read --board 6 A", 1, "", "Zarn_OpenBoard(): Error opening device. (answered OK)\n", ""},
        // One open board for several steps: what is written reads back, and the record follows.
        {"shell", 0, "ok\nok\nA=0x55 B=0x00\nBase=0x300 IRQ=5 AdapterID=0x6028 Enabled=1 Direction=0x8b Slot=1\n", "",
         "dir A=out\nwrite A=0x55\n\nread A B\ninfo\n"},
        {"shell", 1, "error\nB=0x00\n", "Zarn_WriteDigitalPort(): Error, port is an input. (answered OK)\n",
         "write B=1\nread B\n"},
        {"shell", 2, "error\nerror\nA=0x5a\n",
         "zarn: shell: line 1: frob: no such command (info, read, dir, write)\n"
         "zarn: shell: line 2: Q: no such port (ports are A, B, C or 0, 1, 2)\n",
         "frob\nread Q\nread A\n"},
        // The tail of an over-long line is not a command of its own: only the next line runs.
        {"shell", 2, "error\nA=0x5a\n", "zarn: shell: line 1: longer than 1024 characters\n",
         "read B" + std::string(1019, ' ') + "dir 0x80\nread A\n"},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome outcome = Zarn(c.arguments, c.input);
        EXPECT_EQ(outcome.status, c.exitStatus);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

// The words of ntsim's for the same faults, after the program's name and the command, then the
// help of that command.
TEST_P(ZarnBothWays, UsageErrorsSayWhatIsWrongOnOneLineAndExitTwo)
{
    struct UsageCase {
        const char *arguments;
        std::string command; // whose help the second line names
        std::string line;
    };
    const UsageCase cases[] = {
        {"", "", "zarn: A subcommand is required\n"},
        {"frob", "", "zarn: frob: no such command (info, read, dir, write, watch, shell)\n"},
        {"read", "read", "zarn: read: PORT is required\n"},
        {"read D", "read", "zarn: read: D: no such port (ports are A, B, C or 0, 1, 2)\n"},
        {"read --json A 0", "read", "zarn: read: --json: 0: names a port that an earlier word of the command names too\n"},
        {"dir 0x100", "dir", "zarn: dir: 0x100: not a control word (0 to 255, or 0x00 to 0xff)\n"},
        {"dir A=sideways", "dir", "zarn: dir: A=sideways: sideways: not a direction (in or out)\n"},
        {"dir A=in A=out", "dir", "zarn: dir: A=out: names a port that an earlier word of the command names too\n"},
        {"dir Q=in", "dir", "zarn: dir: Q=in: Q: no such port (ports are A, B, C or 0, 1, 2)\n"},
        {"write A", "write", "zarn: write: A: no value (write PORT=VALUE)\n"},
        {"write A=256", "write", "zarn: write: A=256: a port takes a value from 0 to 255 (0xff)\n"},
        {"write A=5a", "write", "zarn: write: A=5a: 5a: not a number (write it in decimal or as 0x hexadecimal)\n"},
        {"write --dir x A=1", "write", "zarn: write: --dir x: not a control word (0 to 255, or 0x00 to 0xff)\n"},
        {"watch --interval 0 A", "watch", "zarn: watch: --interval 0: an interval is at least 1 ms\n"},
        {"info --board x", "info", "zarn: info: Could not convert: --board = x\n"},
    };
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome outcome = Zarn(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err,
                  c.line + "Run 'zarn " + (c.command.empty() ? "" : c.command + " ") + "--help' for more information.\n");
    }
}

// zarn and ntsim share their words for ports and values, and say the same fault the same way.
TEST_F(ZarnTool, BothToolsSayAFaultOfAWordInTheSameWords)
{
    for (const char *word : {"A=256", "A=5a", "C=0x", "B=-1"}) {
        SCOPED_TRACE(word);
        Outcome zarn = Zarn(std::string("write ") + word);
        Outcome ntsim = ntsim::test::RunShell(dir_, NTSIM_PROGRAM " set --socket /nonexistent.sock " + std::string(word));
        EXPECT_EQ(zarn.status, 2);
        EXPECT_EQ(ntsim.status, 2);
        const std::string said = zarn.err.substr(0, zarn.err.find('\n'));
        ASSERT_EQ(said.rfind("zarn: write: ", 0), 0u) << zarn.err;
        EXPECT_EQ(ntsim.err.substr(0, ntsim.err.find('\n')), "ntsim: set: " + said.substr(13));
    }
}

TEST_F(ZarnTool, HelpAndVersionGoToStandardOutput)
{
    Outcome help = Zarn("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zarn"), std::string::npos) << help.out;
    for (const char *command : {"info", "read", "dir", "write", "watch", "shell"})
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    EXPECT_EQ(help.err, "");
    Outcome commandHelp = Zarn("watch --help");
    EXPECT_EQ(commandHelp.status, 0);
    EXPECT_NE(commandHelp.out.find("--interval"), std::string::npos) << commandHelp.out;

    Outcome version = Zarn("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zarn " ZARN_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// A device control made to fail is the embedded kernel's: a host's client has no fault plan.
TEST_F(ZarnTool, AFailedReadPrintsNoValue)
{
    // The open's device-info request is the first device control, the read the second.
    for (const char *arguments : {"read A B", "read --json B A"}) {
        SCOPED_TRACE(arguments);
        Outcome outcome = Zarn(arguments, "", "[faults]\nDeviceIoControl = 2\n");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "Zarn_ReadDigitalPort(): Error reading port. (answered OK)\n"
                               "Zarn_ReadDigitalPort(): Error - Wrong size of return. (answered OK)\n");
    }
}

TEST_P(ZarnBothWays, WatchPrintsTheValuesAndEndsOnInterrupt)
{
    for (const char *signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        Outcome interrupted =
            Zarn("watch --interval 5 A B", "", "timeout --preserve-status -s " + std::string(signal) + " 0.5 ");
        EXPECT_EQ(interrupted.status, 0);
        EXPECT_EQ(interrupted.out, "A=0x5a\nB=0x00\n");
        EXPECT_EQ(interrupted.err, "");
    }
}

TEST_F(ZarnTool, WatchEndsOnAFailedRead)
{
    Outcome failed = Zarn("watch --interval 1 A", "", "[faults]\nDeviceIoControl = 5\n");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "A=0x5a\n");
    EXPECT_NE(failed.err.find("Zarn_ReadDigitalPort(): Error reading port."), std::string::npos) << failed.err;
}

// A host that others use: what they change shows in a watch, and a host that goes away ends it.
class ZarnOnAHost : public ZarnTool {
protected:
    void SetUp() override
    {
        std::ofstream(dir_ / "machine.toml") << kMachine;
        host_ = std::make_unique<ntsim::test::UpHost>(NTSIM_PROGRAM, dir_,
                                                   ntsim::test::Environment{{"NTSIM_MACHINE", (dir_ / "machine.toml").string()}});
        ASSERT_EQ(host_->ReadyLine(), "NTSIM_HOST=" + host_->Socket()) << host_->Errors();
    }
    void TearDown() override
    {
        host_.reset();
    }

    ntsim::test::Environment Clients() const
    {
        ntsim::test::Environment environment = host_->Clients();
        environment["NTSIM_MACHINE"] = std::nullopt;
        environment["NTSIM_MSGLOG"] = std::nullopt;
        return environment;
    }
    std::unique_ptr<Process> Start(const std::vector<std::string> &argv, const std::string &name)
    {
        return std::make_unique<Process>(argv, Clients(), dir_ / (name + ".err"));
    }
    Outcome Run(const std::vector<std::string> &argv, const std::string &name)
    {
        return ntsim::test::RunToEnd(argv, Clients(), dir_ / (name + ".err"));
    }

    std::unique_ptr<ntsim::test::UpHost> host_;
};

// A watch's change line "SECONDS PORT OLD->NEW" without its seconds (which have three
// decimals), or "" when the line is not one.
std::string ChangeIn(const std::string &line)
{
    unsigned seconds = 0;
    char milliseconds[4] = {};
    int rest = 0;
    if (sscanf(line.c_str(), "%u.%3[0-9] %n", &seconds, milliseconds, &rest) != 2 || strlen(milliseconds) != 3 ||
        rest == 0)
        return "";
    return line.substr(static_cast<size_t>(rest));
}

TEST_F(ZarnOnAHost, WatchShowsAChangeMadeByAnotherProcess)
{
    auto watch = Start({ZARN_PROGRAM, "watch", "--interval", "5", "A", "B"}, "watch");
    ASSERT_EQ(watch->Line(), "A=0x5a") << ReadWholeFile(dir_ / "watch.err");
    ASSERT_EQ(watch->Line(), "B=0x00");

    Outcome set = Run({NTSIM_PROGRAM, "set", "B=0x81"}, "set");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ChangeIn(watch->Line()), "B 0x00->0x81");

    // A second client's write, on the same board: port A an output, B and C still inputs. The
    // direction's mode set clears the latch, so a watch that reads between the two sees A at 0
    // first.
    Outcome write = Run({ZARN_PROGRAM, "write", "--dir", "0x8b", "A=0x11"}, "write");
    ASSERT_EQ(write.status, 0) << write.err;
    std::string change = ChangeIn(watch->Line());
    if (change == "A 0x5a->0x00")
        change = ChangeIn(watch->Line()) == "A 0x00->0x11" ? "A 0x5a->0x11" : "A 0x00 then no 0x11";
    EXPECT_EQ(change, "A 0x5a->0x11");

    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(), 0);
    EXPECT_EQ(watch->RestOfOutput(), "");
    EXPECT_EQ(ReadWholeFile(dir_ / "watch.err"), "");
}

TEST_F(ZarnOnAHost, AHostThatGoesAwayFailsTheNextOperation)
{
    auto watch = Start({ZARN_PROGRAM, "watch", "--interval", "5", "A"}, "watch");
    ASSERT_EQ(watch->Line(), "A=0x5a") << ReadWholeFile(dir_ / "watch.err");
    ASSERT_EQ(host_->Stop().status, 0) << host_->Errors();
    EXPECT_EQ(watch->Wait(10s), 1);
    EXPECT_EQ(watch->RestOfOutput(), "");
    std::string errors = ReadWholeFile(dir_ / "watch.err");
    EXPECT_NE(errors.find("Zarn_ReadDigitalPort(): Error reading port. (answered OK)\n"), std::string::npos) << errors;

    Outcome read = Run({ZARN_PROGRAM, "read", "A"}, "read");
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.out, "");
    EXPECT_NE(read.err.find("Zarn_OpenBoard(): Error opening device. (answered OK)\n"), std::string::npos) << read.err;
}

TEST_F(ZarnTool, ManPageIsMadeFromTheProgramsHelp)
{
    Outcome unpacked = ntsim::test::RunShell(dir_, "gzip -dc " ZARN_MAN_PAGE);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const std::string &page = unpacked.out;
    EXPECT_NE(page.find(".TH ZARN \"1\""), std::string::npos) << page.substr(0, 200);
    EXPECT_NE(page.find("zarn \\- read and write the ports of a digital I/O board"), std::string::npos);
    EXPECT_NE(page.find("watch"), std::string::npos);
    EXPECT_NE(page.find("EXIT STATUS"), std::string::npos);
    EXPECT_NE(page.find("JSON OUTPUT"), std::string::npos);
}

TEST_F(ZarnTool, BashCompletesCommandsPortsAndOptions)
{
    const std::pair<const char *, const char *> cases[] = {
        {"zarn re", "read"},
        {"zarn read --board 1 ", "--board --help --json A B C"},
        {"zarn watch --", "--board --help --interval --count"},
        {"zarn info --", "--board --help --json"},
        {"zarn dir A=o", "A=out"},
    };
    for (const auto &[line, expected] : cases) {
        SCOPED_TRACE(line);
        std::string script = std::string("source " ZARN_COMPLETION "; COMP_LINE='") + line +
                             "'; read -ra COMP_WORDS <<< \"$COMP_LINE\"; [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); "
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zarn; echo \"${COMPREPLY[*]}\"";
        std::ofstream(dir_ / "complete.sh") << script;
        Outcome completed = ntsim::test::RunShell(dir_, "bash complete.sh 2>&1");
        ASSERT_EQ(completed.status, 0);
        EXPECT_EQ(completed.out, std::string(expected) + "\n");
    }
}

} // namespace

// `zarn` as a user runs it, on the embedded kernel: each command's output, messages and exit
// status, the conventions of --help and --version, and its man page.
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using tooltest::Outcome;

// Board 0 at 0x300 whose port inputs read A 0x5a, B 0x00 (C floats high); `extra` is appended.
const char *const kMachine = "[[slot]]\nnumber = 0\npos = [0x51, 0x03, 0x00, 0x00]\nlines = { A = 0x5A, B = 0x00 }\n";

class ZarnTool : public ::testing::Test {
protected:
    void SetUp() override { dir_ = ScratchFolder(); }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `zarn ARGUMENTS` on kMachine plus `extra`, with `input` on standard input.
    Outcome Zarn(const std::string &arguments, const std::string &input = "", const std::string &extra = "",
                 const std::string &prefix = "")
    {
        std::ofstream(dir_ / "machine.toml") << kMachine << extra;
        return tooltest::RunShell(dir_,
                                  "env -u NTSIM_DBGLOG -u NTSIM_MSGLOG -u NTSIM_HOST NTSIM_MACHINE=" +
                                      (dir_ / "machine.toml").string() + " " + prefix + ZARN_PROGRAM " " + arguments,
                                  input);
    }

    fs::path dir_;
};

const std::string kHint = "Run 'zarn --help' for more information.\n";

struct CommandCase {
    const char *arguments;
    int exitStatus;
    std::string out;
    std::string err;   // all of standard error
    std::string input; // standard input, for the shell
};

TEST_F(ZarnTool, EachCommandPrintsItsResultAndExitsWithWhatHappened)
{
    const CommandCase cases[] = {
        {"info", 0, "Base=0x300 IRQ=5 AdapterID=0x6028 Enabled=1 Direction=0x9b Slot=1\n", "", ""},
        {"read A b 2", 0, "A=0x5a\nB=0x00\nC=0xff\n", "", ""},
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
         "zarn: shell: line 1: 'frob' is not a command (info, read, dir, write)\n"
         "zarn: shell: line 2: 'Q' is not a port (A, B, C or 0, 1, 2)\n",
         "frob\nread Q\nread A\n"},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome outcome = Zarn(c.arguments, c.input);
        EXPECT_EQ(outcome.status, c.exitStatus);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST_F(ZarnTool, UsageErrorsSayWhatIsWrongOnOneLineAndExitTwo)
{
    const std::pair<const char *, std::string> cases[] = {
        {"", "zarn: A subcommand is required\n"},
        {"frob", "zarn: 'frob' is not a command (info, read, dir, write, watch, shell)\n"},
        {"read", "zarn: PORT is required\n"},
        {"read D", "zarn: read: PORT: 'D' is not a port (A, B, C or 0, 1, 2)\n"},
        {"dir 0x100", "zarn: dir: '0x100' is not a control word (0 to 255, or 0x00 to 0xff)\n"},
        {"dir A=sideways", "zarn: dir: 'sideways' is not a direction (in or out)\n"},
        {"dir A=in A=out", "zarn: dir: port A is given twice\n"},
        {"write A", "zarn: write: 'A' is not PORT=VALUE\n"},
        {"write A=256", "zarn: write: '256' is not a byte (0 to 255, or 0x00 to 0xff)\n"},
        {"write --dir x A=1", "zarn: write: --dir: 'x' is not a control word (0 to 255, or 0x00 to 0xff)\n"},
        {"watch --interval 0 A", "zarn: watch: --interval: the interval must be at least 1 ms\n"},
        {"info --board x", "zarn: Could not convert: --board = x\n"},
    };
    for (const auto &[arguments, line] : cases) {
        SCOPED_TRACE(arguments);
        Outcome outcome = Zarn(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, line + kHint);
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

TEST_F(ZarnTool, AFailedReadPrintsNoValue)
{
    // The open's device-info request is the first device control, the read the second.
    Outcome outcome = Zarn("read A B", "", "[faults]\nDeviceIoControl = 2\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Zarn_ReadDigitalPort(): Error reading port. (answered OK)\n"
                           "Zarn_ReadDigitalPort(): Error - Wrong size of return. (answered OK)\n");
}

TEST_F(ZarnTool, WatchPrintsTheValuesAndEndsOnInterruptOrAFailedRead)
{
    Outcome interrupted = Zarn("watch --interval 5 A B", "", "", "timeout --preserve-status -s INT 0.5 ");
    EXPECT_EQ(interrupted.status, 0);
    EXPECT_EQ(interrupted.out, "A=0x5a\nB=0x00\n");
    EXPECT_EQ(interrupted.err, "");

    Outcome failed = Zarn("watch --interval 1 A", "", "[faults]\nDeviceIoControl = 5\n");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "A=0x5a\n");
    EXPECT_NE(failed.err.find("Zarn_ReadDigitalPort(): Error reading port."), std::string::npos) << failed.err;
}

TEST_F(ZarnTool, ManPageIsMadeFromTheProgramsHelp)
{
    Outcome unpacked = tooltest::RunShell(dir_, "gzip -dc " ZARN_MAN_PAGE);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const std::string &page = unpacked.out;
    EXPECT_NE(page.find(".TH ZARN \"1\""), std::string::npos) << page.substr(0, 200);
    EXPECT_NE(page.find("zarn \\- read and write the ports of a digital I/O board"), std::string::npos);
    EXPECT_NE(page.find("watch"), std::string::npos);
    EXPECT_NE(page.find("EXIT STATUS"), std::string::npos);
}

TEST_F(ZarnTool, BashCompletesCommandsPortsAndOptions)
{
    const std::pair<const char *, const char *> cases[] = {
        {"zarn re", "read"},
        {"zarn read --board 1 ", "--board --help A B C"},
        {"zarn watch --", "--board --help --interval --count"},
        {"zarn dir A=o", "A=out"},
    };
    for (const auto &[line, expected] : cases) {
        SCOPED_TRACE(line);
        std::string script = std::string("source " ZARN_COMPLETION "; COMP_LINE='") + line +
                             "'; read -ra COMP_WORDS <<< \"$COMP_LINE\"; [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); "
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zarn; echo \"${COMPREPLY[*]}\"";
        std::ofstream(dir_ / "complete.sh") << script;
        Outcome completed = tooltest::RunShell(dir_, "bash complete.sh 2>&1");
        ASSERT_EQ(completed.status, 0);
        EXPECT_EQ(completed.out, std::string(expected) + "\n");
    }
}

} // namespace

// `ntsim boot` as a user runs it: its exit status, its report, and an installed tree.
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

using ntsim::test::Outcome;

class NtsimBoot : public ScratchFolderTest {
protected:
    // Runs a command line with the platform's settings cleared, from the scratch folder.
    Outcome Run(const std::string &commandLine, const std::string &machineText = "", bool withMachine = false)
    {
        std::string environment = "env -u NTSIM_DBGLOG -u NTSIM_MACHINE";
        if (withMachine) {
            fs::path machine = dir_ / "machine.toml";
            std::ofstream(machine) << machineText;
            environment += " NTSIM_MACHINE=" + machine.string();
        }
        return ntsim::test::RunShell(dir_, environment + " " + commandLine);
    }
};

// A board whose driver's unload cannot remove its alias.
const char *const kAliasLeftBehind =
    "[[slot]]\nnumber = 0\nadapter = 0x6028\npos = [0x51, 0x03, 0, 0]\n[faults]\nIoDeleteSymbolicLink = 1\n";

struct BootCase {
    const char *name;
    bool withMachine;
    const char *machine;
    int exitStatus;
    const char *outPart;
    const char *errPart;
};

TEST_F(NtsimBoot, ExitsByWhatTheLoadDidAndLeftBehind)
{
    const BootCase cases[] = {
        {"default machine", false, "", 0,
         "load: succeeded\ndevice \\Device\\zarn0 of \\Driver\\Zarn, type acd4\n"
         "alias \\DosDevices\\zarn0 -> \\Device\\zarn0\nclaim of machine: ports 0x0, 256 bytes\n"
         "claim of machine: ports 0x100, 8 bytes\nclaim of \\Driver\\Zarn: ports 0x300, 16 bytes\n"
         "debug: ZarnUnload()\n",
         ""},
        {"the load's debug output", false, "", 0, "debug: Exiting DriverEntry() with Status =        0\nload: succeeded\n",
         ""},
        {"the unload's debug output", false, "", 0,
         "debug: ZarnUnload()\ndebug: Exiting ZarnUnload()\nunload: nothing left behind\n", ""},
        {"two boards", true, "[[slot]]\nnumber = 2\nadapter = 0x6028\npos = [0x51, 0x03, 0, 0]\n"
                             "[[slot]]\nnumber = 5\nadapter = 0x6028\npos = [0x51, 0x04, 0, 0]\n",
         0, "alias \\DosDevices\\zarn1 -> \\Device\\zarn1\n", ""},
        {"no board", true, "translation = \"io\"\n", 1,
         "load: failed with status c00000c0\nload: nothing left behind\n", ""},
        {"claimed by another owner", true,
         "[[slot]]\nnumber = 0\nadapter = 0x6028\npos = [0x51, 0x03, 0, 0]\n"
         "[[claim]]\nstart = 0x300\nlength = 16\n",
         1, "load: failed with status c0000182\n", ""},
        {"an alias the unload cannot remove", true,
         kAliasLeftBehind, 4,
         "unload: left behind: alias \\DosDevices\\zarn0 -> \\Device\\zarn0\n", ""},
        {"a board at base 0, over the system board", true,
         "[[slot]]\nnumber = 0\nadapter = 0x6028\npos = [0x51, 0x00, 0, 0]\n", 1,
         "load: failed with status c0000182\nload: nothing left behind\n", ""},
        {"a wrong machine file", true, "translation = \"sideways\"\n", 3, "", "machine.toml"},
    };
    for (const BootCase &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Run(NTSIM_PROGRAM " boot", c.machine, c.withMachine);
        EXPECT_EQ(outcome.status, c.exitStatus) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find(c.outPart), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.err.find(c.errPart), std::string::npos) << outcome.err;
    }
}

TEST_F(NtsimBoot, AnUnknownCommandOrOptionIsAUsageError)
{
    // The first line names the command and the word; the second the help that says more.
    const std::pair<const char *, const char *> cases[] = {
        {" start", "ntsim: start: no such command (boot, up, down, run, "},
        {" ui frob", "ntsim: ui: frob: no such command (list, tree, "},
        {" boot --bogus", "ntsim: boot: The following argument was not expected: --bogus\nRun 'ntsim boot --help' "},
        {" down --socket", "ntsim: down: --socket: "},
        {" down extra", "ntsim: down: The following argument was not expected: extra\nRun 'ntsim down --help' "},
        {" clock advance 5x", "ntsim: clock advance: 5x: not a span of time"},
        {" clock run --timeout 0", "ntsim: clock run: --timeout 0: not a span of real time"},
        {" set B=1 --detach", "ntsim: set: --detach: only a toggle (--toggle) is played over time"},
        {" pulse B0=0 --for 1ms --detach --wait", "ntsim: pulse: --detach excludes --wait"},
    };
    for (const auto &[arguments, start] : cases) {
        SCOPED_TRACE(arguments);
        Outcome outcome = Run(NTSIM_PROGRAM + std::string(arguments));
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind(start, 0), 0u) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
        EXPECT_NE(outcome.err.find(" --help' for more information.\n"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

struct StopCase {
    const char *name;
    const char *machine; // null: the default machine
    int exitStatus;      // of `down`, and of the host it stopped
    const char *report;  // what both print of the unload
};

TEST_F(NtsimBoot, DownAndTheHostItStopsExitAsBootDoes)
{
    const StopCase cases[] = {
        {"clean", nullptr, 0, "unload: nothing left behind\n"},
        {"an alias left behind", kAliasLeftBehind, 4, "unload: left behind: alias \\DosDevices\\zarn0 -> \\Device\\zarn0\n"},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = dir_ / c.name;
        fs::create_directories(folder);
        ntsim::test::Environment machine;
        if (c.machine != nullptr) {
            std::ofstream(folder / "machine.toml") << c.machine;
            machine["NTSIM_MACHINE"] = (folder / "machine.toml").string();
        }
        ntsim::test::UpHost host(NTSIM_PROGRAM, folder, machine);
        ASSERT_EQ(host.ReadyLine(), "NTSIM_HOST=" + host.Socket()) << host.Errors();
        Outcome down = ntsim::test::RunToEnd({NTSIM_PROGRAM, "down", "--socket", host.Socket()}, {}, folder / "down.err");
        EXPECT_EQ(down.status, c.exitStatus) << down.err;
        EXPECT_EQ(down.out, c.report);
        const Outcome &stopped = host.Ended();
        EXPECT_EQ(stopped.status, c.exitStatus) << stopped.err;
        EXPECT_EQ(stopped.out, c.report);
    }
}

TEST_F(NtsimBoot, ASettingThatNamesNothingUsableExitsThree)
{
    ntsim::test::UpHost live(NTSIM_PROGRAM, dir_);
    ASSERT_EQ(live.ReadyLine(), "NTSIM_HOST=" + live.Socket()) << live.Errors();
    const std::string none = (dir_ / "none.sock").string();
    std::ofstream(dir_ / "wrong.toml") << "translation = \"sideways\"\n";
    const std::string ntsim = NTSIM_PROGRAM;
    const std::pair<std::string, std::string> cases[] = {
        {ntsim + " down --socket " + none, "ntsim: --socket=" + none + ": connect: No such file or directory\n"},
        {"NTSIM_HOST=" + none + " " + ntsim + " down", "ntsim: NTSIM_HOST=" + none + ": connect: "},
        {ntsim + " up --socket " + live.Socket(), "ntsim: a host already serves " + live.Socket() + "\n"},
        {ntsim + " up --socket " + none + " --machine wrong.toml", "ntsim: --machine wrong.toml: "},
        {"NTSIM_MACHINE=wrong.toml " + ntsim + " boot", "ntsim: NTSIM_MACHINE=wrong.toml: "},
    };
    for (const auto &[commandLine, errStart] : cases) {
        SCOPED_TRACE(commandLine);
        Outcome outcome = ntsim::test::RunShell(dir_, "env -u NTSIM_DBGLOG -u NTSIM_HOST -u NTSIM_MACHINE " + commandLine);
        EXPECT_EQ(outcome.status, 3) << outcome.err;
        EXPECT_EQ(outcome.err.rfind(errStart, 0), 0u) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(live.Stop().status, 0) << live.Errors();
}

TEST_F(NtsimBoot, HelpAndTheManPageNameEveryStatus)
{
    for (const char *command : {"boot", "up", "down"}) {
        SCOPED_TRACE(command);
        Outcome help = Run(NTSIM_PROGRAM " " + std::string(command) + " --help");
        EXPECT_EQ(help.status, 0);
        for (const char *status : {"0: ", "1: ", "2: ", "3: ", "4: "})
            EXPECT_NE(help.out.find(status), std::string::npos) << status << "\n" << help.out;
    }
    Outcome page = ntsim::test::RunShell(dir_, "gzip -dc " NTSIM_MAN_PAGE);
    ASSERT_EQ(page.status, 0) << page.err;
    size_t section = page.out.find(".SH EXIT STATUS\n");
    ASSERT_NE(section, std::string::npos);
    std::string statuses = page.out.substr(section, page.out.find(".SH ", section + 1) - section);
    for (const char *status : {"\n.TP\n0\n", "\n.TP\n1\n", "\n.TP\n2\n", "\n.TP\n3\n", "\n.TP\n4\n"})
        EXPECT_NE(statuses.find(status), std::string::npos) << status << statuses;
}

TEST_F(NtsimBoot, AnInstalledTreeRunsFromWhereverItIs)
{
    fs::path prefix = dir_ / "installed tree";
    Outcome install = Run(std::string(CMAKE_PROGRAM) + " --install " BUILD_TREE " --prefix '" + prefix.string() + "'");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char *file : {"bin/ntsim", "bin/ntsim-panel", "bin/ntsim-ui", LIBDIR "/zarn/libntoskrnl.so",
                             LIBDIR "/zarn/libhal.so", LIBDIR "/zarn/Zarn.sys",
                             "share/bash-completion/completions/ntsim-panel"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    std::string ntsim = (prefix / "bin/ntsim").string();
    Outcome boot = Run("'" + ntsim + "' boot");
    EXPECT_EQ(boot.status, 0) << boot.out << boot.err;
    EXPECT_NE(boot.out.find("alias \\DosDevices\\zarn0 -> \\Device\\zarn0\n"), std::string::npos) << boot.out;

    // Only the panel and ui load Qt, each a program beside ntsim that ntsim runs in its place.
    Outcome needed = Run("LD_TRACE_LOADED_OBJECTS=1 '" + ntsim + "'");
    EXPECT_EQ(needed.status, 0) << needed.err;
    EXPECT_NE(needed.out.find("libntoskrnl"), std::string::npos) << needed.out;
    EXPECT_EQ(needed.out.find("libQt"), std::string::npos) << needed.out;
    const std::string noHost = " NTSIM_HOST='" + (dir_ / "none.sock").string() + "' QT_QPA_PLATFORM=offscreen '";
    for (const char *command : {"panel --board 1", "ui list"}) {
        Outcome beside = Run(noHost + ntsim + "' " + command);
        EXPECT_EQ(beside.status, 3) << command << ": " << beside.err;
        EXPECT_EQ(beside.err.rfind("ntsim: NTSIM_HOST=", 0), 0u) << command << ": " << beside.err;
    }
    fs::remove(prefix / "bin/ntsim-panel");
    Outcome missing = Run(noHost + ntsim + "' panel");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ntsim: panel: cannot run " + (prefix / "bin/ntsim-panel").string() +
                               ": No such file or directory\n");
}

} // namespace

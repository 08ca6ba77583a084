// `ntsim boot` as a user runs it: its exit status, its report, and an installed tree.
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using tooltest::Outcome;

class NtsimBoot : public ::testing::Test {
protected:
    void SetUp() override { dir_ = ScratchFolder(); }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a command line with the platform's settings cleared, from the scratch folder.
    Outcome Run(const std::string &commandLine, const std::string &machineText = "", bool withMachine = false)
    {
        std::string environment = "env -u NTSIM_DBGLOG -u NTSIM_MACHINE";
        if (withMachine) {
            fs::path machine = dir_ / "machine.toml";
            std::ofstream(machine) << machineText;
            environment += " NTSIM_MACHINE=" + machine.string();
        }
        return tooltest::RunShell(dir_, environment + " " + commandLine);
    }

    fs::path dir_;
};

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
         "unload: nothing left behind\n",
         ""},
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
         "[[slot]]\nnumber = 0\nadapter = 0x6028\npos = [0x51, 0x03, 0, 0]\n[faults]\nIoDeleteSymbolicLink = 1\n", 2,
         "unload: left behind: alias \\DosDevices\\zarn0 -> \\Device\\zarn0\n", ""},
        {"a board at base 0, over the system board", true,
         "[[slot]]\nnumber = 0\nadapter = 0x6028\npos = [0x51, 0x00, 0, 0]\n", 1,
         "load: failed with status c0000182\nload: nothing left behind\n", ""},
        {"a wrong machine file", true, "translation = \"sideways\"\n", 2, "", "machine.toml"},
    };
    for (const BootCase &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Run(NTSIM_PROGRAM " boot", c.machine, c.withMachine);
        EXPECT_EQ(outcome.status, c.exitStatus) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find(c.outPart), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.err.find(c.errPart), std::string::npos) << outcome.err;
    }
}

TEST_F(NtsimBoot, AnUnknownCommandIsAUsageError)
{
    Outcome outcome = Run(NTSIM_PROGRAM " start");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind("ntsim: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("\nRun 'ntsim --help' for more information.\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_F(NtsimBoot, AnInstalledTreeRunsFromWhereverItIs)
{
    fs::path prefix = dir_ / "installed tree";
    Outcome install = Run(std::string(CMAKE_PROGRAM) + " --install " BUILD_TREE " --prefix '" + prefix.string() + "'");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char *file : {"bin/ntsim", LIBDIR "/zarn/libntoskrnl.so", LIBDIR "/zarn/libhal.so", LIBDIR "/zarn/Zarn.sys"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    std::string ntsim = (prefix / "bin/ntsim").string();
    Outcome boot = Run("'" + ntsim + "' boot");
    EXPECT_EQ(boot.status, 0) << boot.out << boot.err;
    EXPECT_NE(boot.out.find("alias \\DosDevices\\zarn0 -> \\Device\\zarn0\n"), std::string::npos) << boot.out;
}

} // namespace

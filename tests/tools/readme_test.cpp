// The README's "Trying the board by hand" and "Testing a program from a script" as a reader runs
// them: each command as written, from a folder where build/bin and examples are the build's and
// the source's, with a runtime folder of its own for the default socket. A command that runs until
// Ctrl-C gets a second and then SIGINT; a viewer that is not installed is left out. What the script
// section shows after a command is what the command must print.
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string line;
    std::string output; // the lines the README shows after it
};

// The commands of the console blocks of the README's section `title`.
std::vector<Command> SectionCommands(const std::string &title)
{
    std::ifstream in(SOURCE_DIR "/README.md");
    std::vector<Command> commands;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## " + title;
        else if (inSection && line.rfind("```", 0) == 0)
            inBlock = !inBlock && line == "```console";
        else if (inSection && inBlock && line.rfind("$ ", 0) == 0)
            commands.push_back({line.substr(2), ""});
        else if (inSection && inBlock && !commands.empty())
            commands.back().output += line + "\n";
    }
    return commands;
}

bool RunsUntilCtrlC(const std::string &line)
{
    return line.find("until Ctrl-C") != std::string::npos || line.find("Ctrl-C ends it") != std::string::npos ||
           (line.find(" watch ") != std::string::npos && line.find("--count") == std::string::npos &&
            line.find("&") == std::string::npos);
}

class ReadmeCommands : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_ / "build");
        fs::create_directories(dir_ / "runtime");
        fs::create_directory_symlink(BIN_DIR, dir_ / "build/bin");
        fs::create_directory_symlink(SOURCE_DIR "/examples", dir_ / "examples");
    }

    // Runs the section's commands in one shell; each one's status and output, in order.
    std::vector<std::pair<int, std::string>> Run(const std::vector<Command> &commands)
    {
        std::string script = "exec 2>>errors.txt\n";
        for (size_t n = 0; n < commands.size(); ++n) {
            std::string line = commands[n].line;
            std::string program = line.substr(0, line.find(' '));
            if (program != "eval" && program != "printf" && program != "until" && program != "wait" &&
                line.rfind("build/bin/", 0) != 0 && system(("command -v " + program + " >/dev/null").c_str()) != 0)
                line = ":"; // a viewer that this machine does not have
            else if (RunsUntilCtrlC(line))
                line = "timeout -s INT --preserve-status 1 " + line;
            // A command started in the background is ended by its own pid at the end.
            if (size_t amp = line.find(" &"); amp != std::string::npos && line.find("&&") == std::string::npos)
                line.insert(amp + 2, " pids=\"$pids $!\";");
            const std::string number = std::to_string(n);
            script += "printf '@@" + number + "\\n'\n" + line + "\nprintf '\\n@@" + number + " status %d\\n' $?\n";
        }
        script += "kill $pids 2>/dev/null; wait\n";
        // A detached host that the section's own `ntsim down` did not stop (a failing run) is
        // ended by the pid it keeps beside its socket, which it removes when it stops.
        script += "[ -f runtime/ntsim/default.pid ] && kill \"$(cat runtime/ntsim/default.pid)\" 2>/dev/null\n";
        std::ofstream(dir_ / "script.sh") << script;
        auto outcome = ntsim::test::RunShell(
            dir_, "env -u NTSIM_HOST -u NTSIM_DBGLOG -u NTSIM_MACHINE -u NTSIM_MSGLOG -u DISPLAY -u WAYLAND_DISPLAY "
                  "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" +
                      (dir_ / "runtime").string() + " timeout 120 sh script.sh");
        std::vector<std::pair<int, std::string>> results(commands.size(), {-1, ""});
        for (size_t n = 0; n < commands.size(); ++n) {
            const std::string start = "@@" + std::to_string(n) + "\n";
            const std::string end = "\n@@" + std::to_string(n) + " status ";
            size_t from = outcome.out.find(start), to = outcome.out.find(end);
            if (from == std::string::npos || to == std::string::npos)
                continue;
            results[n] = {std::atoi(outcome.out.c_str() + to + end.size()),
                          outcome.out.substr(from + start.size(), to - from - start.size())};
        }
        errors_ = ReadWholeFile(dir_ / "errors.txt");
        return results;
    }

    // Every command of the section (at least `fewest` of them, so that a section that lost its
    // commands is not passed for empty) succeeds and prints exactly what the section shows.
    void ExpectRunsAsWrittenPrintingWhatItShows(const std::string &section, size_t fewest)
    {
        const std::vector<Command> commands = SectionCommands(section);
        ASSERT_GE(commands.size(), fewest);
        auto results = Run(commands);
        for (size_t n = 0; n < commands.size(); ++n) {
            SCOPED_TRACE(commands[n].line);
            EXPECT_EQ(results[n].first, 0) << errors_;
            EXPECT_EQ(results[n].second, commands[n].output) << errors_;
        }
    }

    std::string errors_;
};

TEST_F(ReadmeCommands, TryingTheBoardByHandRunsAsWritten)
{
    const std::vector<Command> commands = SectionCommands("Trying the board by hand");
    ASSERT_GE(commands.size(), 10u);
    auto results = Run(commands);
    for (size_t n = 0; n < commands.size(); ++n) {
        SCOPED_TRACE(commands[n].line);
        // A wait for what Ambrel does by hand may run out of time: 1, as its comment says.
        const bool mayTimeOut = commands[n].line.find(" wait ") != std::string::npos;
        EXPECT_TRUE(results[n].first == 0 || (mayTimeOut && results[n].first == 1)) << results[n].first << errors_;
    }
}

TEST_F(ReadmeCommands, TestingAProgramFromAScriptRunsAsWrittenAndPrintsWhatItShows)
{
    ExpectRunsAsWrittenPrintingWhatItShows("Testing a program from a script", 8);
}

// The section on the machine's clock, as a test runs it: each command's output as shown.
TEST_F(ReadmeCommands, TheMachinesClockRunsAsWrittenAndPrintsWhatItShows)
{
    ExpectRunsAsWrittenPrintingWhatItShows("The machine's clock", 12);
}

} // namespace

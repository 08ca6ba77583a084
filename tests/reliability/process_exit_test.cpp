// A process that exits while its threads are in the middle of requests ends as on the platform:
// its other threads' requests stop, the handles close (the driver sees each close), and only
// then is the driver unloaded; nothing crashes and nothing is said that did not go wrong.
#include "files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string log;
};

ProgramRun RunProgram(const char *argument)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("exit_while_reading." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string command = "NTSIM_DBGLOG=" + (dir / "log").string() + " " EXIT_PROGRAM " " +
                          argument + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    ProgramRun run;
    run.status = system(command.c_str());
    run.out = ReadWholeFile(dir / "out");
    run.err = ReadWholeFile(dir / "err");
    run.log = ReadWholeFile(dir / "log");
    std::filesystem::remove_all(dir);
    return run;
}

size_t Count(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ProcessExit, WithFourThreadsReadingEndsCleanlyAndTheDriverSeesEveryClose)
{
    for (int run = 0; run < 40; ++run) {
        ProgramRun result = RunProgram("");
        ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
            << "run " << run << " ended with " << result.status << "\n" << result.err;
        ASSERT_EQ(result.err, "") << "run " << run;
        ASSERT_EQ(Count(result.log, "\tIRP_MJ_CLOSE\n"), 4u) << "run " << run;
    }
}

TEST(ProcessExit, ABoardUsedFromAStaticDestructorFailsWithAStatusAndBootsNoSecondKernel)
{
    ProgramRun result = RunProgram("late");
    ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.err;
    EXPECT_EQ(result.out, "late open: failed, error 5\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Count(result.log, "DriverEntery()"), 1u) << "one kernel, one load";
}

} // namespace

// The framework's entry point, as a program runs it: InitInstance runs, and when it returns FALSE
// the exit processing runs and the process ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    int status;
    std::string output;
};

Outcome RunProgram(const std::string &environment)
{
    Outcome outcome{-1, {}};
    FILE *pipe = popen((environment + " " + SHELL_PROGRAM + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        outcome.output += buffer;
    int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

TEST(EntryPoint, InitInstanceReturningFalseRunsTheExitProcessingAndEnds)
{
    Outcome outcome = RunProgram("env QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("mfc_shell_program: dialog 1, main window cleared\nexit processing\n"),
              std::string::npos)
        << outcome.output;
}

TEST(EntryPoint, WithoutADisplayTheProgramSaysSoAndFails)
{
    Outcome outcome = RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("mfc_shell_program: cannot start: no display"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("exit processing"), std::string::npos);
}

TEST(EntryPoint, ADisplayThatDoesNotAnswerIsNamedInOneLine)
{
    // No X server listens on display 97 (nor on its socket in a directory of our own).
    Outcome outcome = RunProgram("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=unix/nonexistent:97");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "mfc_shell_program: cannot start: the display unix/nonexistent:97 does not answer\n");
}

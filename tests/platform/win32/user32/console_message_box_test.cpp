// Message boxes without a desktop (no QApplication in the process): each is one line on standard
// error, answered with the box's default button, which the line names.
#include <windows.h>

#include "loaded_libraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// What the calls in `body` wrote to standard error.
template <class Body>
std::string StandardError(Body body)
{
    char path[] = "/tmp/console_boxXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    return text.str();
}

TEST(ConsoleMessageBox, AnswersWithTheDefaultButtonAndSaysWhich)
{
    const struct {
        UINT type;
        int answer;
        const char *named;
    } cases[] = {
        {MB_OK, IDOK, "OK"},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, "Cancel"},
        {MB_YESNO | MB_ICONQUESTION, IDYES, "Yes"},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, "Cancel"},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, "Retry"},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY, "Retry"},
    };
    for (const auto &c : cases) {
        int answer = 0;
        std::string written = StandardError([&] { answer = MessageBoxA(nullptr, "Error opening device.", "Zarn_OpenBoard()", c.type); });
        EXPECT_EQ(answer, c.answer) << c.type;
        EXPECT_EQ(written, std::string("Zarn_OpenBoard(): Error opening device. (answered ") + c.named + ")\n");
    }
}

// A program that opens no window runs no Qt: neither the window layer's boxes nor the layer itself
// loads it.
TEST(ConsoleMessageBox, LoadsNeitherQtNorTheDesktopPart)
{
    StandardError([] { MessageBoxA(nullptr, "Error opening device.", "Zarn_OpenBoard()", MB_OK); });
    EXPECT_EQ(LoadedLibrary("libQt6"), "");
    EXPECT_EQ(LoadedLibrary("libuser32_desktop"), "");
    EXPECT_NE(LoadedLibrary("libuser32.so"), "");
}

} // namespace

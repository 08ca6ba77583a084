#include "x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace ntsim::test {

XDisplay::XDisplay(const char *screen)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], 3);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // It must not reset when its last client leaves, or a program started in that moment
        // finds no server.
        execlp(XVFB, XVFB, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    char c;
    // The number is written before its newline: the display is known once the line is whole.
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    if (number.empty())
        return;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
}

XDisplay::~XDisplay()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool ClickAt(int x, int y)
{
    std::string command = std::string(XDOTOOL) + " mousemove " + std::to_string(x) + " " +
                          std::to_string(y) + " click 1";
    return std::system(command.c_str()) == 0;
}

} // namespace ntsim::test

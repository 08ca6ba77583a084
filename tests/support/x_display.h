// An X server of the test's own (Xvfb on the first free display), for the life of the program,
// with DISPLAY set to it; and a real pointer's click on it, through xdotool.
#pragma once

#include <string>

namespace ntsim::test {

class XDisplay {
public:
    // `screen` as Xvfb takes it: width x height x depth.
    explicit XDisplay(const char *screen = "1024x768x24");
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;
    bool Ready() const { return !name_.empty(); }
    const std::string &Name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

// Moves the pointer to (x, y) on the screen and clicks the left button; the server takes the two
// in order. False when xdotool failed.
bool ClickAt(int x, int y);

} // namespace ntsim::test

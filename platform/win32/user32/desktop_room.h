// The desktop part's room of the process (ntsim/process.h): the observation points of the test
// interface, made at the first use and never destroyed, so that a message or a paint after the
// static destructors began still finds them whole. The GUI thread alone reads and sets them.
#pragma once

#include "messages.h"
#include "painting.h"

#include <functional>
#include <vector>

namespace ntsim::user {

struct Observers {
    MessageObserver message;                              // every message sent
    PaintObserver *paint = nullptr;                       // what is painted
    std::function<void(HWND)> modalLoopStart;             // the test interface's, as a modal loop starts
    std::vector<std::function<void(HWND)>> modalLoops;    // the automation's, as each modal loop starts
    int beeps = 0;                                        // MessageBeep's calls
};

Observers &TheObservers();

} // namespace ntsim::user

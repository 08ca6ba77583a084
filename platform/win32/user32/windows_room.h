// user32's room of the process (ntsim/process.h): what the library keeps for its boxes. Made at
// the first box and never destroyed: a box may come from another library's exit handler or from
// a static destructor, after the exit's steps.
#pragma once

#include <ntsim/log_sink.h>
#include <ntsim/msgbox.h>

#include <memory>
#include <mutex>
#include <string>

namespace ntsim::user {

// NTSIM_MSGLOG's log (message_log.cpp).
struct MessageLog {
    std::mutex lock;
    std::string where; // the setting's value that the sink or the refusal is for
    std::unique_ptr<LogSink> sink;
    bool refusalSaid = false;
};

struct Boxes {
    std::mutex handlerLock;
    MessageBoxHandler handler; // a test's, set by SetMessageBoxHandler
    MessageLog log;
};

Boxes &TheBoxes();

} // namespace ntsim::user

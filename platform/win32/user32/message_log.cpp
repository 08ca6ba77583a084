// The log stays open while NTSIM_MSGLOG names the same place, so that a FIFO's reader sees one
// stream; a place that cannot take it is said once, and tried again at the next box.
#include "message_log.h"

#include <ntsim/log_sink.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace ntsim::user {
namespace {

struct MessageLog {
    std::mutex lock;
    std::string where;   // the setting's value that the sink or the refusal is for
    std::unique_ptr<LogSink> sink;
    bool refusalSaid = false;
};

MessageLog &Log()
{
    // Never destroyed: a box may come from another library's exit handler.
    static MessageLog *log = new MessageLog;
    return *log;
}

// At exit the log is closed, and says what it could not write.
void CloseMessageLog()
{
    MessageLog &log = Log();
    std::lock_guard guard(log.lock);
    log.sink.reset();
    log.where.clear();
}

} // namespace

void AppendToMessageLog(const std::string &title, const std::string &text)
{
    const char *where = std::getenv("NTSIM_MSGLOG");
    if (where == nullptr || *where == '\0')
        return;
    MessageLog &log = Log();
    std::lock_guard guard(log.lock);
    if (log.where != where) {
        static const bool closedAtExit = std::atexit(CloseMessageLog) == 0;
        (void)closedAtExit;
        log.sink.reset();
        log.where = where;
        log.refusalSaid = false;
    }
    if (log.sink == nullptr) {
        std::string error;
        log.sink = LogSink::Open("NTSIM_MSGLOG", where, "messages", error);
        if (log.sink == nullptr) {
            if (!log.refusalSaid)
                std::fprintf(stderr, "%s\n", error.c_str());
            log.refusalSaid = true;
            return;
        }
    }
    log.sink->Append(title + "\t" + text + "\n", 1);
}

} // namespace ntsim::user

// The log stays open while NTSIM_MSGLOG names the same place, so that a FIFO's reader sees one
// stream; a place that cannot take it is said once, and tried again at the next box.
#include "message_log.h"

#include "windows_room.h"

#include <cstdio>
#include <cstdlib>

namespace ntsim::user {

void CloseMessageLog()
{
    MessageLog &log = TheBoxes().log;
    std::lock_guard guard(log.lock);
    log.sink.reset();
    log.where.clear();
}

void AppendToMessageLog(const std::string &title, const std::string &text)
{
    const char *where = std::getenv("NTSIM_MSGLOG");
    if (where == nullptr || *where == '\0')
        return;
    MessageLog &log = TheBoxes().log;
    std::lock_guard guard(log.lock);
    if (log.where != where) {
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

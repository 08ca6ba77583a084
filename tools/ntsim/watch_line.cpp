#include "watch_line.h"

#include "line_syntax.h"
#include "lines_table.h"

#include <cinttypes>
#include <cstdio>

namespace ntsim::tool {

std::string WatchLine(uint64_t nanoseconds, unsigned board, const LineChange &change)
{
    uint64_t milliseconds = nanoseconds / 1000000;
    char line[96];
    snprintf(line, sizeof line, "%" PRIu64 ".%03" PRIu64 " board%u %s %u->%u %s", milliseconds / 1000,
             milliseconds % 1000, board, LineName(change.port, change.bit).c_str(), change.from, change.to,
             SetByText(change.source, change.contended).c_str());
    return line;
}

std::string WatchJson(uint64_t nanoseconds, unsigned board, const LineChange &change)
{
    char line[256];
    snprintf(line, sizeof line,
             "{\"time\":%" PRIu64 ".%09" PRIu64 ",\"board\":%u,\"line\":\"%s\",\"port\":\"%s\",\"bit\":%u,"
             "\"from\":%u,\"to\":%u,\"source\":\"%s\",\"contended\":%s}",
             nanoseconds / 1000000000, nanoseconds % 1000000000, board, LineName(change.port, change.bit).c_str(),
             PortName(change.port), change.bit, change.from, change.to, LineSourceName(change.source),
             change.contended ? "true" : "false");
    return line;
}

} // namespace ntsim::tool

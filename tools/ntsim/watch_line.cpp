#include "watch_line.h"

#include "line_syntax.h"
#include "lines_table.h"

#include <cinttypes>
#include <cstdio>

namespace ntsim::tool {

std::string WatchLine(uint64_t nanoseconds, unsigned board, const LineChange &change,
                      std::span<const host::LineNameOf> names)
{
    uint64_t milliseconds = nanoseconds / 1000000;
    char line[160];
    snprintf(line, sizeof line, "%" PRIu64 ".%03" PRIu64 " %s %u->%u %s", milliseconds / 1000, milliseconds % 1000,
             BoardLineText(names, board, change.port, change.bit).c_str(), change.from, change.to,
             SetByText(change.source, change.contended).c_str());
    return line;
}

std::string WatchJson(uint64_t nanoseconds, unsigned board, const LineChange &change,
                      std::span<const host::LineNameOf> names)
{
    char line[384];
    snprintf(line, sizeof line,
             "{\"time\":%" PRIu64 ".%09" PRIu64 ",\"board\":%u,\"line\":\"%s\",\"port\":\"%s\",\"bit\":%u,"
             "\"from\":%u,\"to\":%u,\"source\":\"%s\",\"contended\":%s,\"name\":%s,\"portName\":%s}",
             nanoseconds / 1000000000, nanoseconds % 1000000000, board, LineName(change.port, change.bit).c_str(),
             PortName(change.port), change.bit, change.from, change.to, LineSourceName(change.source),
             change.contended ? "true" : "false", JsonName(NameOf(names, board, change.port, 1u << change.bit)).c_str(),
             JsonName(NameOf(names, board, change.port, 0xFF)).c_str());
    return line;
}

} // namespace ntsim::tool

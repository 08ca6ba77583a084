#include "lines_table.h"

#include "line_syntax.h"

#include <cstdio>

namespace ntsim::tool {
namespace {

const char *DirectionName(Ppi8255::Direction direction)
{
    switch (direction) {
    case Ppi8255::Direction::Input: return "input";
    case Ppi8255::Direction::Output: return "output";
    case Ppi8255::Direction::Bidirectional: return "bidirectional";
    }
    return "?";
}

} // namespace

std::string RoleText(const Ppi8255::LineRole &role)
{
    std::string text = DirectionName(role.direction);
    if (role.signal != Ppi8255::Signal::Data)
        text = text + " " + Ppi8255::SignalName(role.signal);
    return text;
}

std::string LinesTable(std::span<const BoardLines> boards)
{
    std::string table;
    char row[128];
    snprintf(row, sizeof row, "%-6s %-5s %-5s %-20s %-5s %-6s %-6s %s\n", "BOARD", "SLOT", "LINE", "ROLE", "MODE",
             "LATCH", "LEVEL", "SET BY");
    table += row;
    for (const BoardLines &board : boards) {
        for (unsigned index = 0; index < kLineCount; ++index) {
            const LineState &line = board.lines[index];
            snprintf(row, sizeof row, "%-6u %-5u %-5s %-20s %-5u %-6u %-6u %s\n", board.board, board.slot,
                     LineName(index / Ppi8255::kBitsPerPort, index % Ppi8255::kBitsPerPort).c_str(),
                     RoleText(line.role).c_str(), line.role.mode, line.latch, line.level,
                     LineSourceName(line.source));
            table += row;
        }
    }
    return table;
}

std::string LinesJson(std::span<const BoardLines> boards)
{
    std::string json = "{\"boards\":[";
    char item[256];
    for (size_t b = 0; b < boards.size(); ++b) {
        const BoardLines &board = boards[b];
        snprintf(item, sizeof item, "%s{\"board\":%u,\"slot\":%u,\"lines\":[", b ? "," : "", board.board, board.slot);
        json += item;
        for (unsigned index = 0; index < kLineCount; ++index) {
            const LineState &line = board.lines[index];
            unsigned port = index / Ppi8255::kBitsPerPort, bit = index % Ppi8255::kBitsPerPort;
            std::string signal = line.role.signal == Ppi8255::Signal::Data
                                     ? "null"
                                     : std::string("\"") + Ppi8255::SignalName(line.role.signal) + "\"";
            snprintf(item, sizeof item,
                     "%s{\"line\":\"%s\",\"port\":\"%s\",\"bit\":%u,\"direction\":\"%s\",\"mode\":%u,"
                     "\"signal\":%s,\"latch\":%u,\"level\":%u,\"source\":\"%s\"}",
                     index ? "," : "", LineName(port, bit).c_str(), PortName(port), bit,
                     DirectionName(line.role.direction), line.role.mode, signal.c_str(), line.latch, line.level,
                     LineSourceName(line.source));
            json += item;
        }
        json += "]}";
    }
    json += "]}\n";
    return json;
}

} // namespace ntsim::tool

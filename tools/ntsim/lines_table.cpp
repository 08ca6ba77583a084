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

std::string SetByText(LineSource source, bool contended)
{
    return std::string(LineSourceName(source)) + (contended ? ", fought over" : "");
}

std::string LinesTable(std::span<const BoardLines> boards, std::span<const host::BoardSettingsOf> settings)
{
    std::string table;
    char row[128];
    if (!settings.empty()) {
        snprintf(row, sizeof row, "%-6s %-5s %-14s %-6s %-4s %s\n", "BOARD", "SLOT", "DRIVER'S SLOT", "I/O", "IRQ",
                 "ENABLED");
        table += row;
        for (const host::BoardSettingsOf &board : settings) {
            snprintf(row, sizeof row, "%-6u %-5u %-14u 0x%-4x %-4u %s\n", board.board, board.slot, board.slot + 1,
                     board.settings.base, board.settings.irq, board.settings.enabled ? "yes" : "no");
            table += row;
        }
        table += "\n";
    }
    snprintf(row, sizeof row, "%-6s %-5s %-5s %-20s %-5s %-6s %-6s %s\n", "BOARD", "SLOT", "LINE", "ROLE", "MODE",
             "LATCH", "LEVEL", "SET BY");
    table += row;
    for (const BoardLines &board : boards) {
        for (unsigned index = 0; index < kLineCount; ++index) {
            const LineState &line = board.lines[index];
            snprintf(row, sizeof row, "%-6u %-5u %-5s %-20s %-5u %-6u %-6u %s\n", board.board, board.slot,
                     LineName(index / Ppi8255::kBitsPerPort, index % Ppi8255::kBitsPerPort).c_str(),
                     RoleText(line.role).c_str(), line.role.mode, line.latch, line.level,
                     SetByText(line.source, line.contended).c_str());
            table += row;
        }
    }
    return table;
}

std::string LinesJson(std::span<const BoardLines> boards, std::span<const host::BoardSettingsOf> settings)
{
    std::string json = "{\"boards\":[";
    char item[256];
    for (size_t b = 0; b < boards.size(); ++b) {
        const BoardLines &board = boards[b];
        snprintf(item, sizeof item, "%s{\"board\":%u,\"slot\":%u,", b ? "," : "", board.board, board.slot);
        json += item;
        for (const host::BoardSettingsOf &of : settings) {
            if (of.board != board.board)
                continue;
            snprintf(item, sizeof item, "\"driverSlot\":%u,\"base\":%u,\"irq\":%u,\"enabled\":%s,", of.slot + 1,
                     of.settings.base, of.settings.irq, of.settings.enabled ? "true" : "false");
            json += item;
        }
        json += "\"lines\":[";
        for (unsigned index = 0; index < kLineCount; ++index) {
            const LineState &line = board.lines[index];
            unsigned port = index / Ppi8255::kBitsPerPort, bit = index % Ppi8255::kBitsPerPort;
            std::string signal = line.role.signal == Ppi8255::Signal::Data
                                     ? "null"
                                     : std::string("\"") + Ppi8255::SignalName(line.role.signal) + "\"";
            snprintf(item, sizeof item,
                     "%s{\"line\":\"%s\",\"port\":\"%s\",\"bit\":%u,\"direction\":\"%s\",\"mode\":%u,"
                     "\"signal\":%s,\"latch\":%u,\"level\":%u,\"source\":\"%s\",\"contended\":%s}",
                     index ? "," : "", LineName(port, bit).c_str(), PortName(port), bit,
                     DirectionName(line.role.direction), line.role.mode, signal.c_str(), line.latch, line.level,
                     LineSourceName(line.source), line.contended ? "true" : "false");
            json += item;
        }
        json += "]}";
    }
    json += "]}\n";
    return json;
}

} // namespace ntsim::tool

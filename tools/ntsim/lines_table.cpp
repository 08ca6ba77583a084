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

std::string JsonName(const std::string &name)
{
    if (name.empty())
        return "null";
    std::string json = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            json += '\\';
        json += c;
    }
    return json + "\"";
}

std::string NameOf(std::span<const host::LineNameOf> names, unsigned board, unsigned port, unsigned mask)
{
    for (const host::LineNameOf &name : names)
        if (name.board == board && name.port == port && name.mask == mask)
            return name.name;
    return "";
}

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

std::string NameOfLine(std::span<const host::LineNameOf> names, unsigned board, unsigned port, unsigned bit)
{
    std::string own = NameOf(names, board, port, 1u << bit);
    return own.empty() ? NameOf(names, board, port, 0xFF) : own;
}

std::string BoardLineText(std::span<const host::LineNameOf> names, unsigned board, unsigned port, unsigned bit)
{
    const std::string name = NameOfLine(names, board, port, bit);
    return "board" + std::to_string(board) + " " + LineName(port, bit) + (name.empty() ? "" : " (" + name + ")");
}

std::string LinesTable(std::span<const BoardLines> boards, std::span<const host::BoardSettingsOf> settings,
                       std::span<const host::LineNameOf> names)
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
    // The names' column is there only for a machine that names something.
    const char *const rowFormat = names.empty() ? "%-6s %-5s %-5s %-20s %-5s %-6s %-6s %s%s\n"
                                                : "%-6s %-5s %-5s %-20s %-5s %-6s %-6s %-20s %s\n";
    snprintf(row, sizeof row, rowFormat, "BOARD", "SLOT", "LINE", "ROLE", "MODE", "LATCH", "LEVEL", "SET BY",
             names.empty() ? "" : "NAME");
    table += row;
    for (const BoardLines &board : boards) {
        for (unsigned index = 0; index < kLineCount; ++index) {
            const LineState &line = board.lines[index];
            const unsigned port = index / Ppi8255::kBitsPerPort, bit = index % Ppi8255::kBitsPerPort;
            snprintf(row, sizeof row, rowFormat, std::to_string(board.board).c_str(),
                     std::to_string(board.slot).c_str(), LineName(port, bit).c_str(), RoleText(line.role).c_str(),
                     std::to_string(line.role.mode).c_str(), std::to_string(line.latch).c_str(),
                     std::to_string(line.level).c_str(), SetByText(line.source, line.contended).c_str(),
                     NameOfLine(names, board.board, port, bit).c_str());
            table += row;
        }
    }
    return table;
}

std::string LinesJson(std::span<const BoardLines> boards, std::span<const host::BoardSettingsOf> settings,
                      std::span<const host::LineNameOf> names)
{
    std::string json = "{\"boards\":[";
    char item[384];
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
                     "\"signal\":%s,\"latch\":%u,\"level\":%u,\"source\":\"%s\",\"contended\":%s,"
                     "\"name\":%s,\"portName\":%s}",
                     index ? "," : "", LineName(port, bit).c_str(), PortName(port), bit,
                     DirectionName(line.role.direction), line.role.mode, signal.c_str(), line.latch, line.level,
                     LineSourceName(line.source), line.contended ? "true" : "false",
                     JsonName(NameOf(names, board.board, port, 1u << bit)).c_str(),
                     JsonName(NameOf(names, board.board, port, 0xFF)).c_str());
            json += item;
        }
        json += "]}";
    }
    json += "]}\n";
    return json;
}

} // namespace ntsim::tool

#include "port_syntax.h"

#include <ntsim/ppi8255_control.h>

#include <cstdio>

namespace zarn {
namespace {

std::string Quoted(std::string_view text)
{
    return std::string("'").append(text).append("'");
}

} // namespace

std::optional<BYTE> ParsePort(std::string_view text)
{
    std::optional<unsigned> port = board_syntax::ParsePort(text);
    if (!port)
        return std::nullopt;
    return static_cast<BYTE>(*port);
}

std::optional<BYTE> ParseByte(std::string_view text)
{
    std::optional<unsigned> value = board_syntax::ParseNumber(text);
    if (!value || *value > 0xFF)
        return std::nullopt;
    return static_cast<BYTE>(*value);
}

std::optional<PortValue> ParsePortValue(std::string_view text, std::string &error)
{
    std::optional<board_syntax::Assignment> split = board_syntax::SplitAssignment(text);
    if (!split) {
        error = Quoted(text) + " is not PORT=VALUE";
        return std::nullopt;
    }
    std::optional<BYTE> port = ParsePort(split->name);
    if (!port) {
        error = Quoted(split->name) + " is not a port (A, B, C or 0, 1, 2)";
        return std::nullopt;
    }
    std::optional<BYTE> value = ParseByte(split->value);
    if (!value) {
        error = Quoted(split->value) + " is not a byte (0 to 255, or 0x00 to 0xff)";
        return std::nullopt;
    }
    return PortValue{*port, *value};
}

std::optional<BYTE> ParseDirection(const std::vector<std::string> &words, std::string &error)
{
    if (words.size() == 1 && !board_syntax::SplitAssignment(words[0])) {
        std::optional<BYTE> word = ParseByte(words[0]);
        if (!word)
            error = Quoted(words[0]) + " is not a control word (0 to 255, or 0x00 to 0xff)";
        return word;
    }
    BYTE word = ntsim::ppi8255::kAllInputs; // mode 0, each port not named an input
    bool named[kPortCount] = {};
    for (const std::string &assignment : words) {
        std::optional<board_syntax::Assignment> split = board_syntax::SplitAssignment(assignment);
        std::optional<BYTE> port = split ? ParsePort(split->name) : std::nullopt;
        if (!port) {
            error = Quoted(assignment) + " is neither a control word nor PORT=in or PORT=out";
            return std::nullopt;
        }
        if (named[*port]) {
            error = std::string("port ") + PortName(*port) + " is given twice";
            return std::nullopt;
        }
        named[*port] = true;
        std::string_view direction = split->value;
        if (direction == "out")
            word &= static_cast<BYTE>(~ntsim::ppi8255::kPortInput[*port]);
        else if (direction != "in") {
            error = Quoted(direction) + " is not a direction (in or out)";
            return std::nullopt;
        }
    }
    return word;
}

char PortName(BYTE port)
{
    return board_syntax::PortLetter(port);
}

std::string FormatPortValue(BYTE port, BYTE value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%c=0x%02x", PortName(port), value);
    return text;
}

} // namespace zarn

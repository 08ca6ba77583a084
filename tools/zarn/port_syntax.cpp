#include "port_syntax.h"

#include <ntsim/ppi8255_control.h>

#include <cstdio>

namespace zarn {

bool ParsePorts(const std::vector<std::string> &words, std::vector<BYTE> &ports, std::string &error, bool unique)
{
    ports.clear();
    bool named[kPortCount] = {};
    for (const std::string &word : words) {
        std::optional<unsigned> port = board_syntax::PortWord(word, error);
        if (!port)
            return false;
        if (unique && named[*port]) {
            error = board_syntax::NamedTwice(word, "port");
            return false;
        }
        named[*port] = true;
        ports.push_back(static_cast<BYTE>(*port));
    }
    return true;
}

bool ParseWrites(const std::vector<std::string> &words, std::vector<PortValue> &writes, std::string &error)
{
    writes.clear();
    for (const std::string &word : words) {
        std::optional<board_syntax::PortValue> write = board_syntax::PortAssignmentWord(word, error);
        if (!write)
            return false;
        writes.push_back({static_cast<BYTE>(write->port), write->value});
    }
    return true;
}

std::optional<BYTE> ParseDirection(const std::vector<std::string> &words, std::string &error)
{
    if (words.size() == 1 && !board_syntax::SplitAssignment(words[0])) {
        std::optional<unsigned> word = board_syntax::ParseNumber(words[0]);
        if (word && *word <= 0xFF)
            return static_cast<BYTE>(*word);
        error = words[0] + ": not a control word (0 to 255, or 0x00 to 0xff)";
        return std::nullopt;
    }
    BYTE word = ntsim::ppi8255::kAllInputs; // mode 0, each port not named an input
    bool named[kPortCount] = {};
    for (const std::string &assignment : words) {
        auto split = board_syntax::AssignmentWord(assignment, "a control word alone, or PORT=in|out", error);
        if (!split)
            return std::nullopt;
        std::optional<unsigned> port = board_syntax::PortWord(split->name, error);
        if (!port) {
            error = assignment + ": " + error;
            return std::nullopt;
        }
        if (named[*port]) {
            error = board_syntax::NamedTwice(assignment, "port");
            return std::nullopt;
        }
        named[*port] = true;
        if (split->value == "out")
            word &= static_cast<BYTE>(~ntsim::ppi8255::kPortInput[*port]);
        else if (split->value != "in") {
            error = assignment + ": " + std::string(split->value) + ": not a direction (in or out)";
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

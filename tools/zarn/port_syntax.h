// How zarn's arguments name the board's ports, their values and the port directions, shared by
// the command line and the shell: the words of board_syntax.h and its messages, one line each
// beginning with the word at fault.
#pragma once

#include <board_syntax.h>

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

inline constexpr BYTE kPortCount = board_syntax::kPortCount; // the control register is set by `dir`

struct PortValue {
    BYTE port;
    BYTE value;
};

// Ports ("A", "b", "2"); with `unique`, each named once at the most. On failure `error` names
// the word at fault.
bool ParsePorts(const std::vector<std::string> &words, std::vector<BYTE> &ports, std::string &error,
                bool unique = false);
// Writes "A=0x55 B=1"; on failure `error` names the word at fault.
bool ParseWrites(const std::vector<std::string> &words, std::vector<PortValue> &writes, std::string &error);

// A control word ("0x80", "144") alone, or port directions "A=out B=in C=out" (a port not named
// is an input, as after a reset), which give the mode-0 word. On failure `error` says why.
std::optional<BYTE> ParseDirection(const std::vector<std::string> &words, std::string &error);

// "A=0x5a".
std::string FormatPortValue(BYTE port, BYTE value);
char PortName(BYTE port);

} // namespace zarn

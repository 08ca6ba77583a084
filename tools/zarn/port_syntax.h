// How zarn's arguments name the board's ports, their values and the port directions, shared by
// the command line and the shell: the words of board_syntax.h, in zarn's own messages.
#pragma once

#include <board_syntax.h>

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

inline constexpr BYTE kPortCount = board_syntax::kPortCount; // the control register is set by `dir`

// "A", "B", "C" (either case) or "0", "1", "2".
std::optional<BYTE> ParsePort(std::string_view text);
// A byte in decimal or with a 0x prefix in hexadecimal: "90", "0x5a".
std::optional<BYTE> ParseByte(std::string_view text);

struct PortValue {
    BYTE port;
    BYTE value;
};
// "A=0x55". On failure `error` says what is wrong with `text`.
std::optional<PortValue> ParsePortValue(std::string_view text, std::string &error);

// A control word ("0x80", "144") alone, or port directions "A=out B=in C=out" (a port not named
// is an input, as after a reset), which give the mode-0 word. On failure `error` says why.
std::optional<BYTE> ParseDirection(const std::vector<std::string> &words, std::string &error);

// "A=0x5a".
std::string FormatPortValue(BYTE port, BYTE value);
char PortName(BYTE port);

} // namespace zarn

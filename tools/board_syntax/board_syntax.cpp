#include "board_syntax.h"

#include <charconv>
#include <vector>

namespace board_syntax {
namespace {

constexpr std::string_view kPortHint = "ports are A, B, C or 0, 1, 2";

std::optional<unsigned> PortOfLetter(char letter)
{
    switch (letter) {
    case 'A': case 'a': return 0;
    case 'B': case 'b': return 1;
    case 'C': case 'c': return 2;
    default: return std::nullopt;
    }
}

std::string Said(std::string_view word, std::string_view why)
{
    return std::string(word).append(": ").append(why);
}

// "A0", "B".
std::string Written(unsigned port, uint8_t mask)
{
    std::string text(1, PortLetter(port));
    for (unsigned bit = 0; bit < kBitsPerPort && mask != 0xFF; ++bit)
        if (mask == (1u << bit))
            text += static_cast<char>('0' + bit);
    return text;
}

std::string BoardsLine(const Place &place)
{
    return "board" + std::to_string(place.board) + "'s " + Written(place.port, place.mask);
}

// The syntax's own word for a word that is neither a port, a line nor a name.
std::string NotAPortOrLine(std::string_view word)
{
    if (word.size() <= 1)
        return Said(word, "no such port (" + std::string(kPortHint) + ")");
    // A port letter and digits can be nothing but a line with a bit that is not there.
    if (PortOfLetter(word[0]) && word.find_first_not_of("0123456789", 1) == std::string_view::npos)
        return Said(word, std::string("no such line (port ") + PortLetter(*PortOfLetter(word[0])) +
                              " has bits 0 to 7)");
    return Said(word, "no such port, line or name (" + std::string(kPortHint) +
                          "; a line is a port letter and a bit, as B3; names are the machine file's)");
}

} // namespace

std::optional<unsigned> ParsePort(std::string_view text)
{
    if (text.size() != 1)
        return std::nullopt;
    if (text[0] >= '0' && text[0] < static_cast<char>('0' + kPortCount))
        return static_cast<unsigned>(text[0] - '0');
    return PortOfLetter(text[0]);
}

std::optional<unsigned> ParseNumber(std::string_view text)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Line> ParseLine(std::string_view text, LineFault &fault)
{
    std::optional<unsigned> port = text.empty() ? std::nullopt : PortOfLetter(text[0]);
    if (!port) {
        fault = LineFault::NotAPort;
        return std::nullopt;
    }
    if (text.size() != 2 || text[1] < '0' || text[1] >= static_cast<char>('0' + kBitsPerPort)) {
        fault = LineFault::NoSuchBit;
        return std::nullopt;
    }
    return Line{*port, static_cast<unsigned>(text[1] - '0')};
}

char PortLetter(unsigned port)
{
    return port < kPortCount ? static_cast<char>('A' + port) : '?';
}

std::optional<Assignment> SplitAssignment(std::string_view text)
{
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return Assignment{text.substr(0, equals), text.substr(equals + 1)};
}

std::optional<Assignment> AssignmentWord(std::string_view word, std::string_view form, std::string &error)
{
    std::optional<Assignment> split = SplitAssignment(word);
    if (!split)
        error = Said(word, "no value (write " + std::string(form) + ")");
    return split;
}

std::optional<unsigned> PortWord(std::string_view word, std::string &error)
{
    std::optional<unsigned> port = ParsePort(word);
    if (!port)
        error = Said(word, "no such port (" + std::string(kPortHint) + ")");
    return port;
}

std::optional<unsigned> NumberWord(std::string_view word, std::string &error)
{
    std::optional<unsigned> value = ParseNumber(word);
    if (!value)
        error = Said(word, "not a number (write it in decimal or as 0x hexadecimal)");
    return value;
}

std::string NamedTwice(std::string_view word, std::string_view what)
{
    return Said(word, "names a " + std::string(what) + " that an earlier word of the command names too");
}

std::string Target::Described() const
{
    std::string described = std::string(WholePort() ? "port " : "line ") + Written(port, mask);
    if (board)
        described = text + " is " + described + " of board" + std::to_string(*board);
    return described;
}

bool SameName(std::string_view name, std::string_view word)
{
    return name == word;
}

std::optional<Target> TargetAt(std::string_view word, std::span<const Place> places, std::optional<unsigned> board,
                               std::string &error, TargetFault &fault)
{
    fault = TargetFault::None;
    if (std::optional<unsigned> port = ParsePort(word))
        return Target{*port, 0xFF, std::nullopt, Written(*port, 0xFF)};
    LineFault lineFault{};
    if (std::optional<Line> line = ParseLine(word, lineFault)) {
        const auto mask = static_cast<uint8_t>(1u << line->bit);
        return Target{line->port, mask, std::nullopt, Written(line->port, mask)};
    }
    std::vector<Place> found, elsewhere;
    for (const Place &place : places)
        (!board || place.board == *board ? found : elsewhere).push_back(place);
    if (found.size() == 1)
        return Target{found[0].port, found[0].mask, found[0].board, std::string(word)};
    if (found.size() > 1) {
        fault = TargetFault::TwoBoards;
        std::string which;
        for (size_t n = 0; n < found.size(); ++n)
            which += (n == 0 ? "" : n + 1 == found.size() ? " and " : ", ") + BoardsLine(found[n]);
        error = Said(word, "names " + which + ": give the board (--board N)");
        return std::nullopt;
    }
    fault = TargetFault::Unknown;
    error = NotAPortOrLine(word);
    if (!elsewhere.empty())
        error = Said(word, "no port, line or name of board" + std::to_string(*board) + " (" +
                               BoardsLine(elsewhere.front()) + " has that name)");
    return std::nullopt;
}

std::optional<uint8_t> LevelsFor(const Target &target, std::string_view value, std::string &error)
{
    std::optional<unsigned> number = NumberWord(value, error);
    if (!number)
        return std::nullopt;
    const std::string what = target.board ? target.Described() + ": " : "";
    if (target.WholePort()) {
        if (*number <= 0xFF)
            return static_cast<uint8_t>(*number);
        error = what + "a port takes a value from 0 to 255 (0xff)";
    } else {
        if (*number <= 1)
            return static_cast<uint8_t>(*number ? target.mask : 0);
        error = what + "a line takes 0 or 1";
    }
    return std::nullopt;
}

std::optional<PortValue> PortAssignmentWord(std::string_view word, std::string &error)
{
    std::optional<Assignment> assignment = AssignmentWord(word, "PORT=VALUE", error);
    if (!assignment)
        return std::nullopt;
    std::optional<unsigned> port = PortWord(assignment->name, error);
    std::optional<uint8_t> value =
        port ? LevelsFor(Target{*port, 0xFF, std::nullopt, {}}, assignment->value, error) : std::nullopt;
    if (!value) {
        error = Said(word, error);
        return std::nullopt;
    }
    return PortValue{*port, *value};
}

} // namespace board_syntax

#include "line_syntax.h"

#include <board_syntax.h>

#include <cctype>
#include <cstdlib>

namespace ntsim::tool {
namespace {

constexpr const char *kPortHint = "ports are A, B, C or 0, 1, 2";

// One word split at its '=': the name before it and the value after it.
struct Assignment {
    std::string_view name;
    std::string_view value;
};

std::optional<Assignment> SplitAssignment(std::string_view word, std::string &error)
{
    std::optional<board_syntax::Assignment> split = board_syntax::SplitAssignment(word);
    if (!split) {
        error = std::string(word) + ": no value (write PORT=VALUE or LINE=0|1)";
        return std::nullopt;
    }
    return Assignment{split->name, split->value};
}

// Adds `selection` to the drives, one per port; false when one of its lines is already there.
bool Merge(std::vector<OutsideDrive> &drives, const LineSelection &selection, uint8_t levels, bool release)
{
    for (OutsideDrive &drive : drives) {
        if (drive.port != selection.port)
            continue;
        if (drive.mask & selection.mask)
            return false;
        drive.mask |= selection.mask;
        drive.levels = static_cast<uint8_t>((drive.levels & ~selection.mask) | (levels & selection.mask));
        return true;
    }
    drives.push_back(OutsideDrive{0, selection.port, selection.mask,
                                  static_cast<uint8_t>(levels & selection.mask), release});
    return true;
}

std::string Twice(std::string_view word)
{
    return std::string(word) + ": names a line that an earlier word of the command names too";
}

} // namespace

const char *PortName(unsigned port)
{
    static const char *const names[] = {"A", "B", "C"};
    return port < kPortCount ? names[port] : "?";
}

std::string LineName(unsigned port, unsigned bit)
{
    return std::string(PortName(port)) + static_cast<char>('0' + bit);
}

std::optional<unsigned> ParsePort(std::string_view text, std::string &error)
{
    if (std::optional<unsigned> port = board_syntax::ParsePort(text))
        return port;
    error = std::string(text) + ": no such port (" + kPortHint + ")";
    return std::nullopt;
}

std::optional<LineSelection> ParseSelection(std::string_view text, std::string &error)
{
    if (text.size() <= 1) {
        std::optional<unsigned> port = ParsePort(text, error);
        if (!port)
            return std::nullopt;
        return LineSelection{*port, 0xFF};
    }
    board_syntax::LineFault fault{};
    std::optional<board_syntax::Line> line = board_syntax::ParseLine(text, fault);
    if (line)
        return LineSelection{line->port, static_cast<uint8_t>(1u << line->bit)};
    if (fault == board_syntax::LineFault::NotAPort)
        error = std::string(text) + ": no such port or line (" + kPortHint + "; a line is a port letter and a bit, as B3)";
    else
        error = std::string(text) + ": no such line (port " +
                static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))) + " has bits 0 to 7)";
    return std::nullopt;
}

std::optional<unsigned> ParseValue(std::string_view text, std::string &error)
{
    std::optional<unsigned> value = board_syntax::ParseNumber(text);
    if (!value)
        error = std::string(text) + ": not a number (write it in decimal or as 0x hexadecimal)";
    return value;
}

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text, std::string &error)
{
    struct Unit {
        std::string_view suffix;
        double nanoseconds;
    };
    static constexpr Unit kUnits[] = {{"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for (const Unit &unit : kUnits) {
        if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix))
            continue;
        std::string number(text.substr(0, text.size() - unit.suffix.size()));
        char *end = nullptr;
        double value = std::strtod(number.c_str(), &end);
        if (end == number.c_str() + number.size() && std::isdigit(static_cast<unsigned char>(number[0])) &&
            value * unit.nanoseconds < 1e18)
            return std::chrono::nanoseconds(static_cast<int64_t>(value * unit.nanoseconds + 0.5));
        break;
    }
    error = std::string(text) + ": not a duration (write a number and its unit: 250us, 10ms, 1.5s)";
    return std::nullopt;
}

std::optional<std::vector<OutsideDrive>> ParseAssignments(std::span<const std::string> words, std::string &error)
{
    std::vector<OutsideDrive> drives;
    for (const std::string &word : words) {
        std::optional<Assignment> assignment = SplitAssignment(word, error);
        if (!assignment)
            return std::nullopt;
        std::optional<LineSelection> selection = ParseSelection(assignment->name, error);
        if (!selection) {
            error = std::string(word) + ": " + error;
            return std::nullopt;
        }
        std::optional<unsigned> value = ParseValue(assignment->value, error);
        if (!value) {
            error = std::string(word) + ": " + error;
            return std::nullopt;
        }
        uint8_t levels = 0;
        if (selection->wholePort()) {
            if (*value > 0xFF) {
                error = std::string(word) + ": a port takes a value from 0 to 255 (0xff)";
                return std::nullopt;
            }
            levels = static_cast<uint8_t>(*value);
        } else {
            if (*value > 1) {
                error = std::string(word) + ": a line takes 0 or 1";
                return std::nullopt;
            }
            levels = *value ? selection->mask : 0;
        }
        if (!Merge(drives, *selection, levels, false)) {
            error = Twice(word);
            return std::nullopt;
        }
    }
    return drives;
}

std::optional<std::vector<OutsideDrive>> ParseReleases(std::span<const std::string> words, std::string &error)
{
    std::vector<OutsideDrive> drives;
    for (const std::string &word : words) {
        if (word.find('=') != std::string::npos) {
            error = word + ": a release names ports and lines alone, without a value";
            return std::nullopt;
        }
        std::optional<LineSelection> selection = ParseSelection(word, error);
        if (!selection)
            return std::nullopt;
        if (!Merge(drives, *selection, 0xFF, true)) {
            error = Twice(word);
            return std::nullopt;
        }
    }
    for (OutsideDrive &drive : drives)
        drive.levels = 0xFF;
    return drives;
}

std::optional<LineFilter> LineFilter::Parse(std::span<const std::string> words, std::string &error)
{
    LineFilter filter;
    if (words.empty())
        return filter;
    filter.masks_ = {};
    for (const std::string &word : words) {
        std::optional<LineSelection> selection = ParseSelection(word, error);
        if (!selection)
            return std::nullopt;
        filter.masks_[selection->port] |= selection->mask;
    }
    return filter;
}

bool LineFilter::Matches(unsigned port, unsigned bit) const
{
    return port < kPortCount && bit < Ppi8255::kBitsPerPort && (masks_[port] & (1u << bit));
}

std::vector<std::string> LinesKeptByBoard(std::span<const OutsideDrive> drives, unsigned board,
                                          const std::array<LineState, kLineCount> &after)
{
    std::vector<std::string> kept;
    for (const OutsideDrive &drive : drives) {
        if (drive.port >= kPortCount)
            continue;
        for (unsigned bit = 0; bit < Ppi8255::kBitsPerPort; ++bit) {
            if (!(drive.mask & (1u << bit)))
                continue;
            const LineState &line = after[drive.port * Ppi8255::kBitsPerPort + bit];
            const std::string name = "board" + std::to_string(board) + " " + LineName(drive.port, bit);
            if (line.contended)
                kept.push_back(name + " is fought over by two outputs that the loopback cable ties: it stays " +
                               std::to_string(line.level));
            else if (line.source == LineSource::Board)
                kept.push_back(name + " is driven by the board: it stays " + std::to_string(line.level));
            else if (line.source == LineSource::Loopback)
                kept.push_back(name + " is held by the loopback cable, which the board drives: it stays " +
                               std::to_string(line.level));
        }
    }
    return kept;
}

} // namespace ntsim::tool

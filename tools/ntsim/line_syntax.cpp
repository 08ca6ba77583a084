#include "line_syntax.h"

#include "lines_table.h"

#include <board_syntax.h>

#include <cctype>
#include <cstdlib>

namespace ntsim::tool {
namespace {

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
    return board_syntax::NamedTwice(word, "line");
}

std::string BoardName(unsigned board) { return "board" + std::to_string(board); }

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

void Naming::Learn(std::vector<host::LineNameOf> names)
{
    names_ = std::move(names);
    known_ = true;
    wanted_ = false;
    named_.reset();
    namedBy_.clear();
}

std::optional<LineSelection> Naming::Select(std::string_view word, std::string &error, bool fix)
{
    const std::span<const host::LineNameOf> names = names_;
    board_syntax::TargetFault fault{};
    std::optional<board_syntax::Target> target = board_syntax::TargetWord(word, names, given_, error, fault);
    // A name of several boards is the one of the board that the command's words already chose.
    if (!target && fault == board_syntax::TargetFault::TwoBoards && fix && named_)
        target = board_syntax::TargetWord(word, names, named_, error, fault);
    if (!target) {
        wanted_ = wanted_ || (!known_ && fault == board_syntax::TargetFault::Unknown);
        return std::nullopt;
    }
    if (fix && target->board && !given_) {
        if (named_ && *named_ != *target->board) {
            error = std::string(word) + ": a name of " + BoardName(*target->board) + ", but " + namedBy_ +
                    " is one of " + BoardName(*named_) + ": one command takes the lines of one board";
            return std::nullopt;
        }
        named_ = target->board;
        namedBy_ = word;
    }
    return LineSelection{target->port, target->mask, target->board, target->text};
}

std::optional<unsigned> ParseValue(std::string_view text, std::string &error)
{
    return board_syntax::NumberWord(text, error);
}

std::optional<uint64_t> ParseSpan(std::string_view text)
{
    size_t at = 0;
    uint64_t whole = 0, fraction = 0, fractionScale = 1;
    bool digits = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (whole > UINT64_MAX / 10 - 1)
            return std::nullopt;
        whole = whole * 10 + uint64_t(text[at++] - '0');
        digits = true;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (fractionScale >= 1'000'000'000'000ULL)
                return std::nullopt; // finer than a nanosecond in any unit
            fraction = fraction * 10 + uint64_t(text[at++] - '0');
            fractionScale *= 10;
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    const std::string_view unit = text.substr(at);
    uint64_t scale = 0;
    if (unit.empty() || unit == "s")
        scale = 1'000'000'000;
    else if (unit == "ms")
        scale = 1'000'000;
    else if (unit == "us")
        scale = 1'000;
    else if (unit == "ns")
        scale = 1;
    else if (unit == "min")
        scale = 60'000'000'000;
    else
        return std::nullopt;
    if (whole > UINT64_MAX / scale - 1 || (fraction * scale) % fractionScale != 0)
        return std::nullopt;
    return whole * scale + fraction * scale / fractionScale;
}

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text, std::string &error)
{
    for (std::string_view unit : {"us", "ms", "s"}) {
        if (text.size() <= unit.size() || !text.ends_with(unit) || !std::isdigit(static_cast<unsigned char>(text[0])))
            continue;
        // "ms" ends in "s" too: the number before the unit must be all of the rest.
        const char last = text[text.size() - unit.size() - 1];
        if (!std::isdigit(static_cast<unsigned char>(last)) && last != '.')
            continue;
        if (auto span = ParseSpan(text); span && *span < 1'000'000'000'000'000'000ULL)
            return std::chrono::nanoseconds(static_cast<int64_t>(*span));
        break;
    }
    error = std::string(text) + ": not a duration (write a number and its unit: 250us, 10ms, 1.5s)";
    return std::nullopt;
}

std::optional<std::vector<OutsideDrive>> ParseAssignments(std::span<const std::string> words, Naming &naming,
                                                          std::string &error)
{
    std::vector<OutsideDrive> drives;
    auto fail = [&](const std::string &why) {
        error = why;
        return std::nullopt;
    };
    for (const std::string &word : words) {
        auto assignment = board_syntax::AssignmentWord(word, "PORT=VALUE or LINE=0|1", error);
        if (!assignment)
            return std::nullopt;
        std::optional<LineSelection> selection = naming.Select(assignment->name, error);
        if (!selection)
            return fail(word + ": " + error);
        board_syntax::Target target{selection->port, selection->mask, selection->board, selection->text};
        std::optional<uint8_t> levels = board_syntax::LevelsFor(target, assignment->value, error);
        if (!levels)
            return fail(word + ": " + error);
        if (!Merge(drives, *selection, *levels, false))
            return fail(Twice(word));
    }
    return drives;
}

std::optional<std::vector<OutsideDrive>> ParseReleases(std::span<const std::string> words, Naming &naming,
                                                       std::string &error)
{
    std::vector<OutsideDrive> drives;
    for (const std::string &word : words) {
        if (word.find('=') != std::string::npos) {
            error = word + ": a release names ports and lines alone, without a value";
            return std::nullopt;
        }
        std::optional<LineSelection> selection = naming.Select(word, error);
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

std::optional<LineFilter> LineFilter::Parse(std::span<const std::string> words, Naming &naming, std::string &error)
{
    LineFilter filter;
    for (const std::string &word : words) {
        std::optional<LineSelection> selection = naming.Select(word, error, false);
        if (!selection)
            return std::nullopt;
        filter.selections_.push_back(*selection);
    }
    return filter;
}

bool LineFilter::Matches(unsigned board, unsigned port, unsigned bit) const
{
    if (port >= kPortCount || bit >= Ppi8255::kBitsPerPort)
        return false;
    if (selections_.empty())
        return true;
    for (const LineSelection &selection : selections_)
        if ((!selection.board || *selection.board == board) && selection.port == port && (selection.mask & (1u << bit)))
            return true;
    return false;
}

std::vector<std::string> LinesKeptByBoard(std::span<const OutsideDrive> drives, unsigned board,
                                          const std::array<LineState, kLineCount> &after,
                                          std::span<const host::LineNameOf> names)
{
    std::vector<std::string> kept;
    for (const OutsideDrive &drive : drives) {
        if (drive.port >= kPortCount)
            continue;
        for (unsigned bit = 0; bit < Ppi8255::kBitsPerPort; ++bit) {
            if (!(drive.mask & (1u << bit)))
                continue;
            const LineState &line = after[drive.port * Ppi8255::kBitsPerPort + bit];
            const std::string name = BoardLineText(names, board, drive.port, bit);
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

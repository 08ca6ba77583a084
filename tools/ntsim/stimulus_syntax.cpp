/*
 * Turns three written forms of timed stimulus into a host::TimedPlan: steps with a time in
 * nanoseconds, a drive and a restore flag, plus a round's length and the number of rounds, where 0
 * rounds means without end. The line names go through the parsers of line_syntax.h, and Add
 * appends the steps. Nothing here sorts them, so each plan maker has to call Add in the order of
 * time. A mistake gives no plan and leaves its reason in `error`.
 */
#include "stimulus_syntax.h"

#include <sstream>
#include <vector>

namespace ntsim::tool {
namespace {

// The cast would turn a negative duration into a huge time, so PulsePlan refuses such a length
// before it comes here.
uint64_t Nanoseconds(std::chrono::nanoseconds duration) { return static_cast<uint64_t>(duration.count()); }

// One step for each drive, all at the same time `at`, put after the steps already there.
void Add(host::TimedPlan &plan, uint64_t at, const std::vector<OutsideDrive> &drives, bool restore = false)
{
    for (const OutsideDrive &drive : drives)
        plan.steps.push_back({at, drive, restore});
}

// The same lines at the other level.
std::vector<OutsideDrive> Inverted(std::vector<OutsideDrive> drives)
{
    // Only the lines in the mask flip, and bits outside it come out 0: mask 0x0F with levels 0x05
    // gives 0x0A. The drives are a copy, so the caller keeps the first levels for the next turn.
    for (OutsideDrive &drive : drives)
        drive.levels = static_cast<uint8_t>(~drive.levels & drive.mask);
    return drives;
}

std::vector<std::string> Words(std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

std::optional<host::TimedPlan> PulsePlan(std::span<const std::string> words, std::chrono::nanoseconds length,
                                         Naming &naming, std::string &error)
{
    auto drives = ParseAssignments(words, naming, error);
    if (!drives)
        return std::nullopt;
    // A length of 0 would put the drive and its restore at the same time.
    if (length.count() <= 0) {
        error = "a pulse lasts more than no time";
        return std::nullopt;
    }
    host::TimedPlan plan;
    Add(plan, 0, *drives);
    Add(plan, Nanoseconds(length), *drives, true);
    return plan;
}

std::optional<host::TimedPlan> TogglePlan(std::string_view periods, std::span<const std::string> words,
                                          Naming &naming, std::string &error)
{
    auto drives = ParseAssignments(words, naming, error);
    if (!drives)
        return std::nullopt;
    std::vector<uint64_t> lengths;
    // With `<=` the empty word after a trailing comma is still looked at, and so is an empty list,
    // so `lengths` has at least one entry when the loop ends. The last word sets `start` to size +
    // 1, which stops it.
    for (size_t start = 0; start <= periods.size();) {
        size_t comma = std::min(periods.find(',', start), periods.size());
        std::string_view word = periods.substr(start, comma - start);
        // A bare 0 needs no unit: it is the mark that ends the toggling and doesn't go through
        // ParseDuration.
        auto length = word == "0" ? std::optional(std::chrono::nanoseconds(0)) : ParseDuration(word, error);
        if (!length) {
            error = "--toggle " + error;
            return std::nullopt;
        }
        lengths.push_back(Nanoseconds(*length));
        start = comma + 1;
    }
    // The final 0 is a mark and not a period, so it is taken off before the check for zeros. A
    // list of just `0` leaves no periods: the lines are driven once and never inverted.
    const bool once = lengths.back() == 0;
    if (once)
        lengths.pop_back();
    for (size_t n = 0; n < lengths.size(); ++n) {
        if (lengths[n] == 0) {
            error = "--toggle " + std::string(periods) + ": only the last period may be 0 (it ends the toggling)";
            return std::nullopt;
        }
    }
    // A round ends at the lines' first levels again: an odd number of periods goes round twice.
    if (!once && lengths.size() % 2 == 1)
        lengths.insert(lengths.end(), lengths.begin(), lengths.end());
    host::TimedPlan plan;
    uint64_t at = 0;
    Add(plan, at, *drives);
    for (size_t n = 0; n < lengths.size(); ++n) {
        at += lengths[n];
        // Without a final 0 the last period adds no step, since the next round's first step brings
        // the first levels back. `100ms,50ms` inverts at 100ms and has a period of 150ms;
        // `100ms,50ms,0` inverts at 100ms, returns at 150ms and plays one round.
        if (once || n + 1 < lengths.size())
            Add(plan, at, n % 2 == 0 ? Inverted(*drives) : *drives);
    }
    plan.rounds = once ? 1 : 0;
    plan.period = once ? 0 : at;
    return plan;
}

std::optional<host::TimedPlan> SequencePlan(std::string_view text, Naming &naming, std::string &error)
{
    host::TimedPlan plan;
    std::optional<uint64_t> end;
    bool repeated = false;
    unsigned number = 0;
    // `why` may be `error` itself: the new text is built whole before it is assigned. Blank and
    // comment lines count in `number` too, so it matches the line in the text.
    auto fail = [&](const std::string &why) {
        error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    for (size_t start = 0; start < text.size();) {
        size_t newline = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, newline - start);
        start = newline + 1;
        ++number;
        line = line.substr(0, std::min(line.find('#'), line.size()));
        std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        if (words[0] == "repeat") {
            // This comes before the check on `end`, so a repeat line may stand anywhere in the
            // text, even last.
            if (words.size() != 2 || repeated)
                return fail("write repeat N or repeat forever, once");
            repeated = true;
            if (words[1] == "forever") {
                plan.rounds = 0;
                continue;
            }
            // 0 is refused because in the plan it would mean forever.
            std::optional<unsigned> rounds = ParseValue(words[1], error);
            if (!rounds || *rounds == 0)
                return fail(words[1] + ": a sequence is played 1 or more times, or forever");
            plan.rounds = *rounds;
            continue;
        }
        if (words[0] != "at" || words.size() < 3)
            return fail("write at DURATION ASSIGNMENT..., at DURATION release PORT|LINE..., at DURATION end, "
                        "or repeat N");
        auto at = ParseDuration(words[1], error);
        if (!at)
            return fail(error);
        const uint64_t time = Nanoseconds(*at);
        // Equal times are allowed, so several lines may act at one moment. Once the end is set, a
        // further step or a second end is refused.
        if (end || (!plan.steps.empty() && time < plan.steps.back().at))
            return fail(words[1] + ": the steps come in the order of their times, before the end");
        std::span<const std::string> rest(words.begin() + 2, words.end());
        if (words[2] == "end") {
            if (words.size() != 3)
                return fail("end takes nothing after it");
            end = time;
            continue;
        }
        const bool release = words[2] == "release";
        auto drives = release ? ParseReleases(rest.subspan(1), naming, error)
                              : ParseAssignments(rest, naming, error);
        if (!drives || drives->empty())
            return fail(drives ? std::string("release names the ports or lines it lets go") : error);
        Add(plan, time, *drives);
    }
    if (plan.steps.empty()) {
        error = "no step: a sequence has lines such as at 0ms B=0x01";
        return std::nullopt;
    }
    plan.period = end.value_or(plan.steps.back().at);
    // A repeating round needs time after its last step, or the next round would start at that same
    // moment. With a last step at 5ms, an end at 5ms is refused, while one at 10ms holds that step
    // for 5ms. A single round may go without an end and then lasts until its last step.
    if (plan.rounds != 1 && (!end || *end <= plan.steps.back().at)) {
        error = "a sequence that repeats needs its end after its last step: a line such as at 10ms end";
        return std::nullopt;
    }
    return plan;
}

} // namespace ntsim::tool

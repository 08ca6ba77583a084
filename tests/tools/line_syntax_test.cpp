// The words of `ntsim set`, `release` and `watch`: what each means as drives of the outside
// ends, and a one-line error naming the word for each that means nothing.
#include "line_syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ntsim::OutsideDrive;
using ntsim::tool::LineFilter;
using ntsim::tool::Naming;
using ntsim::tool::ParseAssignments;
using ntsim::tool::ParseReleases;

struct Drive {
    unsigned port;
    uint8_t mask;
    uint8_t levels;
    bool release;
    bool operator==(const Drive &) const = default;
};

std::vector<Drive> Simple(const std::vector<OutsideDrive> &drives)
{
    std::vector<Drive> simple;
    for (const OutsideDrive &drive : drives) {
        EXPECT_EQ(drive.slot, 0u);
        simple.push_back({drive.port, drive.mask, drive.levels, drive.release});
    }
    return simple;
}

struct AssignmentCase {
    std::vector<std::string> words;
    std::vector<Drive> drives;
};

TEST(LineSyntax, AssignmentsBecomeOneDrivePerPort)
{
    const AssignmentCase cases[] = {
        {{"B=0x5a"}, {{1, 0xFF, 0x5A, false}}},
        {{"b=90"}, {{1, 0xFF, 0x5A, false}}},
        {{"0=0"}, {{0, 0xFF, 0x00, false}}},
        {{"2=0XFF"}, {{2, 0xFF, 0xFF, false}}},
        {{"B3=0", "C4=1"}, {{1, 0x08, 0x00, false}, {2, 0x10, 0x10, false}}},
        {{"C4=1", "C0=0", "c7=1"}, {{2, 0x91, 0x90, false}}},
        {{"A7=0x1"}, {{0, 0x80, 0x80, false}}},
    };
    for (const AssignmentCase &c : cases) {
        std::string error;
        Naming naming;
        auto drives = ParseAssignments(c.words, naming, error);
        ASSERT_TRUE(drives) << c.words[0] << ": " << error;
        EXPECT_EQ(Simple(*drives), c.drives) << c.words[0];
    }
}

TEST(LineSyntax, ReleasesNamePortsAndLines)
{
    std::string error;
    Naming naming;
    auto drives = ParseReleases(std::vector<std::string>{"B", "C4", "c5", "0"}, naming, error);
    ASSERT_TRUE(drives) << error;
    EXPECT_EQ(Simple(*drives), (std::vector<Drive>{{1, 0xFF, 0xFF, true}, {2, 0x30, 0xFF, true}, {0, 0xFF, 0xFF, true}}));
}

struct ErrorCase {
    std::vector<std::string> words;
    const char *error;
};

TEST(LineSyntax, EachBadWordGetsOneLineNamingIt)
{
    const ErrorCase cases[] = {
        {{"B"}, "B: no value (write PORT=VALUE or LINE=0|1)"},
        {{"D=1"}, "D=1: D: no such port (ports are A, B, C or 0, 1, 2)"},
        {{"3=1"}, "3=1: 3: no such port (ports are A, B, C or 0, 1, 2)"},
        {{"=1"}, "=1: : no such port (ports are A, B, C or 0, 1, 2)"},
        {{"B8=1"}, "B8=1: B8: no such line (port B has bits 0 to 7)"},
        {{"B33=1"}, "B33=1: B33: no such line (port B has bits 0 to 7)"},
        {{"13=1"}, "13=1: 13: no such port, line or name (ports are A, B, C or 0, 1, 2; a line is a port letter and a "
                   "bit, as B3; names are the machine file's)"},
        {{"B=256"}, "B=256: a port takes a value from 0 to 255 (0xff)"},
        {{"B=0x100"}, "B=0x100: a port takes a value from 0 to 255 (0xff)"},
        {{"B3=2"}, "B3=2: a line takes 0 or 1"},
        {{"B="}, "B=: : not a number (write it in decimal or as 0x hexadecimal)"},
        {{"B=0x"}, "B=0x: 0x: not a number (write it in decimal or as 0x hexadecimal)"},
        {{"B=-1"}, "B=-1: -1: not a number (write it in decimal or as 0x hexadecimal)"},
        {{"B=5a"}, "B=5a: 5a: not a number (write it in decimal or as 0x hexadecimal)"},
        {{"B=99999999999"}, "B=99999999999: 99999999999: not a number (write it in decimal or as 0x hexadecimal)"},
        {{"B=1", "B3=0"}, "B3=0: names a line that an earlier word of the command names too"},
        {{"C4=1", "C4=1"}, "C4=1: names a line that an earlier word of the command names too"},
    };
    for (const ErrorCase &c : cases) {
        std::string error;
        Naming naming;
        EXPECT_FALSE(ParseAssignments(c.words, naming, error)) << c.words.back();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    std::string error;
    Naming naming;
    EXPECT_FALSE(ParseReleases(std::vector<std::string>{"A", "A0"}, naming, error));
    EXPECT_EQ(error, "A0: names a line that an earlier word of the command names too");
    EXPECT_FALSE(ParseReleases(std::vector<std::string>{"B=1"}, naming, error));
    EXPECT_EQ(error, "B=1: a release names ports and lines alone, without a value");
}

TEST(LineSyntax, WatchFilterKeepsTheLinesNamedOrAll)
{
    std::string error;
    Naming naming;
    auto all = LineFilter::Parse({}, naming, error);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->Matches(0, 0, 0));
    EXPECT_TRUE(all->Matches(1, 2, 7));
    EXPECT_FALSE(all->Matches(0, 3, 0));

    auto some = LineFilter::Parse(std::vector<std::string>{"B", "C4"}, naming, error);
    ASSERT_TRUE(some) << error;
    EXPECT_FALSE(some->Matches(0, 0, 3));
    for (unsigned bit = 0; bit < 8; ++bit) {
        EXPECT_TRUE(some->Matches(0, 1, bit));
        EXPECT_TRUE(some->Matches(1, 1, bit));
        EXPECT_EQ(some->Matches(0, 2, bit), bit == 4);
    }
    EXPECT_FALSE(LineFilter::Parse(std::vector<std::string>{"E"}, naming, error));
    EXPECT_EQ(error, "E: no such port (ports are A, B, C or 0, 1, 2)");
}

// Two boards that name lines and ports, one name on both.
std::vector<ntsim::host::LineNameOf> TwoBoardsNames()
{
    return {{0, 1, 0xFF, "sensors"}, {0, 0, 0x01, "motor"}, {0, 2, 0x80, "13"},
            {1, 0, 0x01, "motor"}, {1, 1, 0x08, "valve"}};
}

struct NamedCase {
    std::vector<std::string> words;
    std::optional<unsigned> board; // --board
    unsigned chosen;               // the board the words are for
    std::vector<Drive> drives;     // none: `error`
    const char *error;
};

TEST(LineSyntax, NamesStandForTheirLinesAndChooseTheirBoard)
{
    const NamedCase cases[] = {
        {{"sensors=0x5a"}, std::nullopt, 0, {{1, 0xFF, 0x5A, false}}, ""},
        // A port or a line goes with the board that the command's names choose.
        {{"valve=1", "A0=0"}, std::nullopt, 1, {{1, 0x08, 0x08, false}, {0, 0x01, 0x00, false}}, ""},
        {{"valve=1", "motor=0"}, std::nullopt, 1, {{1, 0x08, 0x08, false}, {0, 0x01, 0x00, false}}, ""},
        {{"motor=1"}, 1u, 1, {{0, 0x01, 0x01, false}}, ""},
        {{"13=1"}, std::nullopt, 0, {{2, 0x80, 0x80, false}}, ""},
        {{"motor=1"}, std::nullopt, 0, {}, "motor=1: motor: names board0's A0 and board1's A0: give the board (--board N)"},
        {{"valve=1", "sensors=0"}, std::nullopt, 0, {},
         "sensors=0: sensors: a name of board0, but valve is one of board1: one command takes the lines of one board"},
        {{"valve=1"}, 0u, 0, {}, "valve=1: valve: no port, line or name of board0 (board1's B3 has that name)"},
        {{"Sensors=1"}, std::nullopt, 0, {},
         "Sensors=1: Sensors: no such port, line or name (ports are A, B, C or 0, 1, 2; a line is a port letter and a "
         "bit, as B3; names are the machine file's)"},
        {{"motor=2"}, 0u, 0, {}, "motor=2: motor is line A0 of board0: a line takes 0 or 1"},
        {{"sensors=0x100"}, std::nullopt, 0, {},
         "sensors=0x100: sensors is port B of board0: a port takes a value from 0 to 255 (0xff)"},
        {{"sensors=1", "B3=0"}, std::nullopt, 0, {}, "B3=0: names a line that an earlier word of the command names too"},
    };
    for (const NamedCase &c : cases) {
        SCOPED_TRACE(c.words.back());
        Naming naming(c.board);
        naming.Learn(TwoBoardsNames());
        std::string error;
        auto drives = ParseAssignments(c.words, naming, error);
        if (c.drives.empty()) {
            EXPECT_FALSE(drives);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(drives) << error;
        EXPECT_EQ(Simple(*drives), c.drives);
        EXPECT_EQ(naming.Board(), c.chosen);
    }
}

TEST(LineSyntax, AWordThatMayBeANameIsReadAgainOnceTheNamesAreKnown)
{
    std::string error;
    Naming early;
    EXPECT_FALSE(ParseAssignments(std::vector<std::string>{"B=256"}, early, error));
    EXPECT_FALSE(early.Wanted()) << "a word that can mean nothing is refused at once";
    EXPECT_FALSE(ParseAssignments(std::vector<std::string>{"B=1", "sensors=1"}, early, error));
    EXPECT_TRUE(early.Wanted());
    early.Learn(TwoBoardsNames());
    EXPECT_FALSE(early.Wanted());
    ASSERT_TRUE(ParseReleases(std::vector<std::string>{"sensors"}, early, error)) << error;
}

TEST(LineSyntax, AWatchFilterMatchesANameOnItsBoardAndALineOnEvery)
{
    Naming naming;
    naming.Learn(TwoBoardsNames());
    std::string error;
    auto filter = LineFilter::Parse(std::vector<std::string>{"valve", "sensors", "C0"}, naming, error);
    ASSERT_TRUE(filter) << error;
    EXPECT_TRUE(filter->Matches(1, 1, 3));
    EXPECT_FALSE(filter->Matches(1, 1, 2));
    EXPECT_TRUE(filter->Matches(0, 1, 2));
    EXPECT_TRUE(filter->Matches(0, 2, 0));
    EXPECT_TRUE(filter->Matches(1, 2, 0));
    EXPECT_FALSE(filter->Matches(0, 0, 0));
    EXPECT_FALSE(LineFilter::Parse(std::vector<std::string>{"motor"}, naming, error));
    EXPECT_EQ(error, "motor: names board0's A0 and board1's A0: give the board (--board N)");
}

TEST(LineSyntax, LinesTheBoardOrTheCableHoldAreNamed)
{
    std::array<ntsim::LineState, ntsim::kLineCount> after{};
    for (auto &line : after)
        line.source = ntsim::LineSource::Outside;
    after[3] = {0, ntsim::LineSource::Board, 1, {}, true}; // A3: fought over by A's output and B's
    after[8 + 3] = {1, ntsim::LineSource::Board, 1, {}};   // B3: an output at 1
    after[8 + 4] = {0, ntsim::LineSource::Board, 0, {}};   // B4, not named below
    after[8 + 5] = {0, ntsim::LineSource::Loopback, 0, {}}; // B5: the cable carries A5's output
    std::vector<OutsideDrive> drives{{0, 0, 0x08, 0x08, false}, {0, 1, 0x28, 0x00, false}, {0, 2, 0x01, 0x01, false}};
    const std::vector<ntsim::host::LineNameOf> names{{1, 0, 0x08, "clutch"}, {0, 1, 0xFF, "not board1's"}};
    EXPECT_EQ(ntsim::tool::LinesKeptByBoard(drives, 1, after, names),
              (std::vector<std::string>{
                  "board1 A3 (clutch) is fought over by two outputs that the loopback cable ties: it stays 0",
                  "board1 B3 is driven by the board: it stays 1",
                  "board1 B5 is held by the loopback cable, which the board drives: it stays 0"}));
}

} // namespace

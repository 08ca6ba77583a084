// The words both tools take for ports, lines and numbers, at their edges: what is one and what
// is not, so that neither program can accept what the other refuses.
#include <board_syntax.h>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using namespace board_syntax;

TEST(BoardSyntax, PortsAreALetterOrADigit)
{
    const std::pair<std::string_view, std::optional<unsigned>> cases[] = {
        {"A", 0}, {"b", 1}, {"C", 2}, {"0", 0}, {"2", 2},
        {"3", std::nullopt}, {"D", std::nullopt}, {"", std::nullopt}, {"AB", std::nullopt}, {" A", std::nullopt},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(ParsePort(text), port) << "'" << text << "'";
}

TEST(BoardSyntax, NumbersAreDecimalOrHexadecimalAfter0x)
{
    const std::pair<std::string_view, std::optional<unsigned>> cases[] = {
        {"0", 0u}, {"90", 90u}, {"0x5a", 0x5au}, {"0X5A", 0x5au}, {"007", 7u}, {"4294967295", 4294967295u},
        {"4294967296", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt},
        {"+1", std::nullopt}, {"5a", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"0x-1", std::nullopt}, {"x5", std::nullopt},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(ParseNumber(text), number) << "'" << text << "'";
}

TEST(BoardSyntax, ALineIsAPortLetterAndABit)
{
    LineFault fault{};
    std::optional<Line> b3 = ParseLine("B3", fault);
    ASSERT_TRUE(b3);
    EXPECT_EQ(b3->port, 1u);
    EXPECT_EQ(b3->bit, 3u);
    std::optional<Line> c7 = ParseLine("c7", fault);
    ASSERT_TRUE(c7);
    EXPECT_EQ(c7->port, 2u);
    EXPECT_EQ(c7->bit, 7u);

    const std::pair<std::string_view, LineFault> refused[] = {
        {"D3", LineFault::NotAPort}, {"13", LineFault::NotAPort}, {"", LineFault::NotAPort},
        {"B8", LineFault::NoSuchBit}, {"B", LineFault::NoSuchBit}, {"B33", LineFault::NoSuchBit},
        {"Bx", LineFault::NoSuchBit},
    };
    for (const auto &[text, expected] : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseLine(text, fault));
        EXPECT_EQ(fault, expected);
    }
}

TEST(BoardSyntax, PortLettersNameOnlyThePortsThereAre)
{
    EXPECT_EQ(PortLetter(0), 'A');
    EXPECT_EQ(PortLetter(2), 'C');
    EXPECT_EQ(PortLetter(3), '?');
}

// The name is what stands before the first '=', the value everything after it.
TEST(BoardSyntax, AnAssignmentSplitsAtItsFirstEquals)
{
    const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> split[] = {
        {"B=0x5a", {"B", "0x5a"}}, {"A0=", {"A0", ""}}, {"=1", {"", "1"}}, {"C=out=in", {"C", "out=in"}},
    };
    for (const auto &[text, expected] : split) {
        SCOPED_TRACE(text);
        std::optional<Assignment> assignment = SplitAssignment(text);
        ASSERT_TRUE(assignment);
        EXPECT_EQ(assignment->name, expected.first);
        EXPECT_EQ(assignment->value, expected.second);
    }
    EXPECT_FALSE(SplitAssignment("B"));
    EXPECT_FALSE(SplitAssignment(""));
}

} // namespace

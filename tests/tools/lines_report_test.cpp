// What `ntsim lines` and `ntsim watch` print of the board's lines.
#include "lines_table.h"
#include "watch_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ntsim::LineSource;
using ntsim::Ppi8255;
using ntsim::tool::BoardLines;

// A board with port A an output at 0x5a from its latch, B an input that the outside drives to
// 0x0f, and port C in group A's strobed input (mode 1): C4 is STBA, C5 IBFA.
BoardLines ExampleBoard()
{
    BoardLines board{1, 3, {}};
    for (unsigned bit = 0; bit < 8; ++bit) {
        uint8_t a = (0x5A >> bit) & 1, b = (0x0F >> bit) & 1;
        board.lines[bit] = {a, LineSource::Board, a, {0, Ppi8255::Direction::Output, Ppi8255::Signal::Data}};
        board.lines[8 + bit] = {b, LineSource::Outside, 0, {0, Ppi8255::Direction::Input, Ppi8255::Signal::Data}};
        board.lines[16 + bit] = {1, LineSource::PullUp, 0, {0, Ppi8255::Direction::Input, Ppi8255::Signal::Data}};
    }
    board.lines[16 + 4].role = {1, Ppi8255::Direction::Input, Ppi8255::Signal::StbA};
    board.lines[16 + 5] = {0, LineSource::Board, 1, {1, Ppi8255::Direction::Output, Ppi8255::Signal::IbfA}};
    board.lines[2].contended = true; // A2's latch says 0, and the cable's other output 1: the low wins
    return board;
}

std::vector<std::string> Rows(const std::string &text)
{
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last row has no newline";
    return rows;
}

TEST(LinesTable, OneRowALineUnderAHeading)
{
    std::vector<BoardLines> boards{ExampleBoard()};
    boards.push_back(boards[0]);
    boards[1].board = 2;
    const ntsim::host::BoardSettingsOf settings[] = {{1, 3, {0x300, 5, true}}, {2, 3, {0x1f00, 15, false}}};
    auto all = Rows(ntsim::tool::LinesTable(boards, settings));
    ASSERT_EQ(all.size(), 4u + 1 + 2 * 24);
    EXPECT_EQ(all[0], "BOARD  SLOT  DRIVER'S SLOT  I/O    IRQ  ENABLED");
    EXPECT_EQ(all[1], "1      3     4              0x300  5    yes");
    EXPECT_EQ(all[2], "2      3     4              0x1f00 15   no");
    EXPECT_EQ(all[3], "");
    std::vector<std::string> rows(all.begin() + 4, all.end());
    EXPECT_EQ(rows[0], "BOARD  SLOT  LINE  ROLE                 MODE  LATCH  LEVEL  SET BY");
    EXPECT_EQ(rows[3], "1      3     A2    output               0     0      0      board, fought over");
    EXPECT_EQ(rows[1], "1      3     A0    output               0     0      0      board");
    EXPECT_EQ(rows[2], "1      3     A1    output               0     1      1      board");
    EXPECT_EQ(rows[9], "1      3     B0    input                0     0      1      outside");
    EXPECT_EQ(rows[17 + 4], "1      3     C4    input STBA           1     0      1      pull-up");
    EXPECT_EQ(rows[17 + 5], "1      3     C5    output IBFA          1     1      0      board");
    EXPECT_EQ(rows[25].substr(0, 19), "2      3     A0    ");
}

TEST(LinesTable, JsonCarriesTheSameForScripts)
{
    std::vector<BoardLines> boards{ExampleBoard()};
    const ntsim::host::BoardSettingsOf settings[] = {{1, 3, {0x300, 5, true}}};
    std::string json = ntsim::tool::LinesJson(boards, settings);
    EXPECT_EQ(json.rfind("{\"boards\":[{\"board\":1,\"slot\":3,\"driverSlot\":4,\"base\":768,\"irq\":5,"
                         "\"enabled\":true,\"lines\":[{\"line\":\"A0\"",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("{\"line\":\"A1\",\"port\":\"A\",\"bit\":1,\"direction\":\"output\",\"mode\":0,"
                        "\"signal\":null,\"latch\":1,\"level\":1,\"source\":\"board\",\"contended\":false,\"name\":null,\"portName\":null}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"line\":\"A2\",\"port\":\"A\",\"bit\":2,\"direction\":\"output\",\"mode\":0,"
                        "\"signal\":null,\"latch\":0,\"level\":0,\"source\":\"board\",\"contended\":true,\"name\":null,\"portName\":null}"),
              std::string::npos);
    EXPECT_NE(json.find("{\"line\":\"C4\",\"port\":\"C\",\"bit\":4,\"direction\":\"input\",\"mode\":1,"
                        "\"signal\":\"STBA\",\"latch\":0,\"level\":1,\"source\":\"pull-up\",\"contended\":false,\"name\":null,\"portName\":null}"),
              std::string::npos);
    EXPECT_EQ(json.back(), '\n');
    EXPECT_EQ(json.find('\n'), json.size() - 1);
    EXPECT_EQ(ntsim::tool::LinesJson({}), "{\"boards\":[]}\n");
}

TEST(WatchLine, TimeBoardLineChangeAndWho)
{
    using ntsim::tool::WatchLine;
    EXPECT_EQ(WatchLine(12345678901ull, 0, {0, 0, 3, 0, 1, LineSource::Board}), "12.345 board0 A3 0->1 board");
    EXPECT_EQ(WatchLine(999999, 2, {5, 2, 7, 1, 0, LineSource::Outside}), "0.000 board2 C7 1->0 outside");
    EXPECT_EQ(WatchLine(3600000000000ull, 0, {0, 1, 0, 0, 1, LineSource::PullUp}), "3600.000 board0 B0 0->1 pull-up");
    EXPECT_EQ(WatchLine(1000000, 0, {0, 1, 0, 1, 0, LineSource::Loopback}), "0.001 board0 B0 1->0 loopback");
    EXPECT_EQ(WatchLine(1000000, 0, {0, 0, 4, 1, 0, LineSource::Board, true}), "0.001 board0 A4 1->0 board, fought over");
    // The same words as JSON, to the nanosecond.
    EXPECT_EQ(ntsim::tool::WatchJson(12345678901ull, 1, {0, 2, 7, 1, 0, LineSource::Outside}),
              "{\"time\":12.345678901,\"board\":1,\"line\":\"C7\",\"port\":\"C\",\"bit\":7,\"from\":1,\"to\":0,"
              "\"source\":\"outside\",\"contended\":false,\"name\":null,\"portName\":null}");
}

} // namespace

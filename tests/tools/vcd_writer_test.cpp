// The trace of `ntsim record`, read back as a waveform tool reads it: by sigrok-cli, sample by
// sample. A known sequence of cycles and line changes must come back as it went in.
#include "files.h"
#include "sigrok_samples.h"
#include "trace_file.h"
#include "vcd_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ntsim::tool::VcdWriter;

using namespace ntsim::test;
using Cycle = DecodedCycle;
constexpr unsigned kAddress = kAddressLine0, kData = kDataLine0, kRead = kReadStrobe, kWrite = kWriteStrobe;

class VcdTrace : public ScratchFolderTest {};

constexpr uint64_t kUs = 1000;

std::string ReadWholeFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(VcdTrace, SigrokReadsBackTheLinesAndTheCyclesOfEachBoard)
{
    std::vector<VcdWriter::Board> boards(2);
    boards[0].board = 0;
    boards[0].levels.fill(1);
    boards[1].board = 1;
    boards[1].levels.fill(1);
    boards[1].levels[8 + 2] = 0; // board1 B2 starts low
    fs::path file = dir_ / "trace.vcd";
    {
        std::ofstream out(file);
        // The recording starts 5 s into the host's life.
        const uint64_t t0 = 5000000 * kUs;
        VcdWriter vcd(out, boards, t0, "test trace");
        vcd.Cycle(t0 + 10 * kUs, 0, 3, 0x80, true);       // every port an output
        for (unsigned bit = 0; bit < 8; ++bit)              // A, B and C latches were 0
            for (unsigned port = 0; port < 3; ++port)
                vcd.LineChanged(t0 + 10 * kUs + 300, 0, port, bit, 0);
        vcd.Cycle(t0 + 20 * kUs, 0, 0, 0x5a, true);
        for (unsigned bit : {1u, 3u, 4u, 6u})
            vcd.LineChanged(t0 + 20 * kUs, 0, 0, bit, 1);
        vcd.Cycle(t0 + 30 * kUs, 1, 1, 0xfb, false);       // board1 reads B
        // Two cycles within one microsecond: the second comes one unit after the first's strobe fell.
        vcd.Cycle(t0 + 40 * kUs, 0, 2, 0x01, true);
        vcd.LineChanged(t0 + 40 * kUs + 10, 0, 2, 0, 1);
        vcd.Cycle(t0 + 40 * kUs + 500, 0, 2, 0x00, true);
        vcd.LineChanged(t0 + 40 * kUs + 600, 0, 2, 0, 0);
        vcd.LineChanged(t0 + 50 * kUs, 1, 1, 2, 1);        // the outside lets board1 B2 go
        vcd.Cycle(t0 + 60 * kUs, 0, 15, 0xff, false);
        vcd.Finish(t0 + 70 * kUs);
        ASSERT_TRUE(out.good());
    }
    Samples samples = ReadWithSigrok(file);
    ASSERT_EQ(samples.names.size(), 2 * kVariablesPerBoard);
    // Unique across the boards: a reader that drops the scopes binds each board's own.
    EXPECT_EQ(samples.names[0], "board0_A0");
    EXPECT_EQ(samples.names[23], "board0_C7");
    EXPECT_EQ(samples.names[kAddress], "board0_a0");
    EXPECT_EQ(samples.names[kData + 7], "board0_d7");
    EXPECT_EQ(samples.names[kRead], "board0_rd");
    EXPECT_EQ(samples.names[kWrite], "board0_wr");
    EXPECT_EQ(samples.names[kVariablesPerBoard], "board1_A0");
    ASSERT_GE(samples.rows.size(), 70u);
    for (const auto &row : samples.rows)
        ASSERT_EQ(row.size(), 2 * kVariablesPerBoard);

    EXPECT_EQ(DecodeBus(samples, 0), (std::vector<Cycle>{{10, 3, 0x80, true},
                                                         {20, 0, 0x5a, true},
                                                         {40, 2, 0x01, true},
                                                         {42, 2, 0x00, true},
                                                         {60, 15, 0xff, false}}));
    EXPECT_EQ(DecodeBus(samples, 1), (std::vector<Cycle>{{30, 1, 0xfb, false}}));

    // Port A of board0, sample by sample: all high, all low once the write of the control word
    // reset the latches, 0x5a from the write of A on.
    for (size_t row : {0, 9, 10, 19, 20, 69}) {
        unsigned a = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            a |= samples.At(row, bit) << bit;
        EXPECT_EQ(a, row < 10 ? 0xffu : row < 20 ? 0x00u : 0x5au) << "row " << row;
    }
    // C0 follows its writes, each after its own strobe.
    EXPECT_EQ(samples.At(39, 16), 0);
    EXPECT_EQ(samples.At(40, 16), 1);
    EXPECT_EQ(samples.At(41, 16), 1);
    EXPECT_EQ(samples.At(42, 16), 0);
    // Board1's B2 starts low and is let go at 50 us.
    const unsigned b2 = kVariablesPerBoard + 8 + 2;
    EXPECT_EQ(samples.At(0, b2), 0);
    EXPECT_EQ(samples.At(49, b2), 0);
    EXPECT_EQ(samples.At(50, b2), 1);
}

TEST_F(VcdTrace, AnEmptyRecordingStillOpens)
{
    std::vector<VcdWriter::Board> boards(1);
    boards[0].levels.fill(0);
    fs::path file = dir_ / "empty.vcd";
    {
        std::ofstream out(file);
        VcdWriter vcd(out, boards, 0, "nothing happened");
        vcd.Finish(0);
    }
    Samples samples = ReadWithSigrok(file);
    ASSERT_EQ(samples.names.size(), kVariablesPerBoard);
    ASSERT_GE(samples.rows.size(), 1u);
    EXPECT_EQ(samples.rows[0], std::vector<int>(kVariablesPerBoard, 0));
}

TEST_F(VcdTrace, WithVectorsEachPortAndTheBusAreVectorsBesideTheirLines)
{
    std::vector<VcdWriter::Board> boards(1);
    boards[0].levels.fill(1);
    std::ostringstream out;
    VcdWriter vcd(out, boards, 1000 * kUs, "vectors", true);
    vcd.Cycle(1010 * kUs, 0, 0, 0x5a, true);
    for (unsigned bit : {0u, 2u, 5u, 7u})
        vcd.LineChanged(1010 * kUs, 0, 0, bit, 0); // A: 0xff -> 0x5a
    vcd.Finish(1020 * kUs);
    const std::string text = out.str();
    // The vectors' codes follow the board's 38 bits: A, B, C, address, data.
    const std::string a = ntsim::tool::VcdCode(38), address = ntsim::tool::VcdCode(41), data = ntsim::tool::VcdCode(42);
    for (const std::string &part : std::vector<std::string>{"$var wire 8 " + a + " board0_A [7:0] $end\n",
                                    "$var wire 4 " + address + " board0_address [3:0] $end\n",
                                    "$var wire 8 " + data + " board0_data [7:0] $end\n",
                                    "#0\n$dumpvars\n", "b11111111 " + a + "\n", "#10\n", "b01011010 " + data + "\n",
                                    "b01011010 " + a + "\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // The last change of A is its vector at the value the lines ended at.
    EXPECT_GT(text.rfind("b01011010 " + a + "\n"), text.rfind("b11011010 " + a + "\n")) << text;
}

TEST(VcdCode, ShortPrintableAndDistinct)
{
    std::set<std::string> seen;
    for (unsigned index = 0; index < 94 * 94 + 10; ++index) {
        std::string code = ntsim::tool::VcdCode(index);
        EXPECT_LE(code.size(), index < 94 ? 1u : index < 94 * 94 ? 2u : 3u);
        for (char c : code)
            EXPECT_TRUE(c >= '!' && c <= '~');
        EXPECT_TRUE(seen.insert(code).second) << index;
    }
}

TEST_F(VcdTrace, ATraceFileThatFailsRemovesOnlyWhatItMadeAndKeepsWhatWasThere)
{
    const fs::path made = dir_ / "made.vcd", there = dir_ / "there.vcd";
    std::ofstream(there) << "kept\n";
    for (const fs::path &path : {made, there}) {
        ntsim::tool::TraceFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path.string(), why)) << why;
        file.Discard();
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(ReadWholeFile(there), "kept\n");

    // Once the trace begins, the file that was there holds the trace alone.
    ntsim::tool::TraceFile file;
    std::string why;
    ASSERT_TRUE(file.Open(there.string(), why));
    ASSERT_TRUE(file.Write("$comment $end\n", why)) << why;
    ASSERT_TRUE(file.Close(why)) << why;
    EXPECT_EQ(ReadWholeFile(there), "$comment $end\n");
}

} // namespace

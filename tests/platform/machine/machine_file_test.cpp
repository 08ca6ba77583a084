#include "files.h"
#include "ntsim/machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ntsim {
namespace {

std::string Repeat(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

constexpr std::string_view kFullExample = R"(translation = "io"                 # "io" (default) or "memory"

[[slot]]
number = 2                          # 0..7
adapter = 0x6028
pos = [0x51, 0x03, 0x00, 0x00]      # POS registers 2..5
lines = { A = 0xFF, B = 0x00, C = 0x5A }   # external levels; a missing port is pulled up (0xFF)
loopback = true                     # optional: port A's lines tied to port B's

[[claim]]                           # ranges already claimed by another owner
start = 0x300
length = 16

[faults]                            # operation name = which call fails (1 = the first)
IoCreateSymbolicLink = 1
)";

MachineConfig Parse(std::string_view text)
{
    std::string error;
    std::optional<MachineConfig> config = ParseMachineText(text, "m.toml", error);
    EXPECT_TRUE(config) << error;
    return config.value_or(MachineConfig{});
}

TEST(MachineFileGood, TheFullExample)
{
    const MachineConfig config = Parse(kFullExample);
    EXPECT_EQ(config.translation, Translation::Io);
    EXPECT_EQ(config.source, "m.toml");
    ASSERT_EQ(config.slots.size(), 1u);
    const SlotConfig &slot = config.slots[0];
    EXPECT_EQ(slot.number, 2u);
    EXPECT_EQ(slot.adapter, 0x6028);
    EXPECT_EQ(slot.pos, (std::array<uint8_t, 4>{0x51, 0x03, 0x00, 0x00}));
    EXPECT_EQ(slot.lines, (std::array<uint8_t, 3>{0xFF, 0x00, 0x5A}));
    EXPECT_TRUE(slot.loopback);
    ASSERT_EQ(config.claims.size(), 1u);
    EXPECT_EQ(config.claims[0].start, 0x300u);
    EXPECT_EQ(config.claims[0].length, 16u);
    EXPECT_EQ(config.faults, (std::vector<std::pair<Failable, unsigned>>{{Failable::IoCreateSymbolicLink, 1}}));
}

TEST(MachineFileGood, AnEmptyFileIsAMachineWithEmptySlots)
{
    const MachineConfig config = Parse("# nothing in any slot\n");
    EXPECT_EQ(config.translation, Translation::Io);
    EXPECT_TRUE(config.slots.empty());
    EXPECT_TRUE(config.claims.empty());
    EXPECT_TRUE(config.faults.empty());
}

TEST(MachineFileGood, DefaultsFillWhatASlotLeavesOut)
{
    const MachineConfig config = Parse("translation = \"memory\"\n"
                                       "[[slot]]\nnumber = 7\npos = [0, 0xFF, 1, 2]\nlines = { B = 0 }\n"
                                       "[[slot]]\nnumber = 0\nadapter = 0x1234\npos = [0, 0, 0, 0]\n");
    EXPECT_EQ(config.translation, Translation::Memory);
    ASSERT_EQ(config.slots.size(), 2u);
    EXPECT_EQ(config.slots[0].number, 7u);
    EXPECT_EQ(config.slots[0].adapter, 0x6028);
    EXPECT_EQ(config.slots[0].pos, (std::array<uint8_t, 4>{0x00, 0xFF, 0x01, 0x02}));
    EXPECT_EQ(config.slots[0].lines, (std::array<uint8_t, 3>{0xFF, 0x00, 0xFF}));
    // A port the file names is driven from outside; the others are left to the pull-ups.
    EXPECT_EQ(config.slots[0].outsideDriven, (std::array<uint8_t, 3>{0x00, 0xFF, 0x00}));
    EXPECT_FALSE(config.slots[0].loopback);
    EXPECT_EQ(config.slots[1].adapter, 0x1234);
}

TEST(MachineFileGood, NamesGoToTheirLinesAndPorts)
{
    const MachineConfig config = Parse("[[slot]]\nnumber = 0\npos = [0, 0, 0, 0]\n"
                                       "names = { A0 = \"motor\", B = \"sensors\", C7 = \"B3x\", A = \"arm\" }\n"
                                       "[[slot]]\nnumber = 1\npos = [0, 0, 0, 0]\nnames = { A0 = \"motor\" }\n");
    ASSERT_EQ(config.slots.size(), 2u);
    // A name is unique on its board only, and may begin as a line does.
    EXPECT_EQ(config.slots[0].names, (std::vector<LineNaming>{
                                         {0, 0xFF, "arm"}, {0, 0x01, "motor"}, {1, 0xFF, "sensors"}, {2, 0x80, "B3x"}}));
    EXPECT_EQ(config.slots[1].names, (std::vector<LineNaming>{{0, 0x01, "motor"}}));
    EXPECT_TRUE(Parse("[[slot]]\nnumber = 0\npos = [0, 0, 0, 0]\n").slots[0].names.empty());
}

TEST(MachineFileGood, InlineTablesAndTheLimitsOfEachRange)
{
    const MachineConfig config =
        Parse("slot = [{ number = 0, pos = [0, 0, 0, 0] }, { number = 1, pos = [0, 0, 0, 0] }]\n"
              "claim = [{ start = 0xFFF0, length = 16 }, { start = 0, length = 0x10000 }]\n"
              "faults = { CloseHandle = 4294967295, IoCreateDevice = 2 }\n");
    EXPECT_EQ(config.slots.size(), 2u);
    ASSERT_EQ(config.claims.size(), 2u);
    EXPECT_EQ(config.claims[0].start + config.claims[0].length, 0x10000u);
    EXPECT_EQ(config.claims[1].length, 0x10000u);
    EXPECT_EQ(config.faults, (std::vector<std::pair<Failable, unsigned>>{
                                 {Failable::CloseHandle, 4294967295u}, {Failable::IoCreateDevice, 2}}));
}

struct BadFile {
    const char *name;
    std::string text;
    const char *error;
};
void PrintTo(const BadFile &file, std::ostream *out)
{
    *out << file.name;
}

class MachineFileBad : public testing::TestWithParam<BadFile> {};

TEST_P(MachineFileBad, IsRefusedWithOneLineNamingFileKeyAndProblem)
{
    std::string error;
    EXPECT_FALSE(ParseMachineText(GetParam().text, "m.toml", error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineFileBad, testing::ValuesIn(std::vector<BadFile>{
    {"SyntaxError", "translation = \n",
     "m.toml: line 1: Error while parsing key-value pair: expected value, saw '\\n'"},
    {"UnterminatedString", "translation = \"io\n",
     "m.toml: line 1: Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly prohibited"},
    {"DuplicateKey", "translation = \"io\"\ntranslation = \"io\"\n",
     "m.toml: line 2: Error while parsing key-value pair: cannot redefine existing string 'translation'"},
    {"InvalidUtf8", "\xff"" = 1\n",
     "m.toml: line 1: Encountered invalid utf-8 sequence"},
    {"UnknownTopLevelKey", "colour = \"blue\"\n",
     "m.toml: colour: unknown key"},
    {"UnknownSlotKey", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnumbr = 2\n",
     "m.toml: slot[0].numbr: unknown key"},
    {"TranslationNotAString", "translation = 1\n",
     "m.toml: translation: must be a string (\"io\" or \"memory\")"},
    {"TranslationUnknown", "translation = \"mem\"\n",
     "m.toml: translation: \"mem\" is not a translation (\"io\" or \"memory\")"},
    {"SlotNumberTooHigh", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\n[[slot]]\nnumber = 9\npos = [0, 0, 0, 0]\n",
     "m.toml: slot[1].number: 9 is not a slot number (0 to 7)"},
    {"SlotNumberNegative", "[[slot]]\nnumber = -1\npos = [0, 0, 0, 0]\n",
     "m.toml: slot[0].number: -1 is not a slot number (0 to 7)"},
    {"SlotNumberAString", "[[slot]]\nnumber = \"2\"\npos = [0, 0, 0, 0]\n",
     "m.toml: slot[0].number: must be an integer"},
    {"SlotNumberAFloat", "[[slot]]\nnumber = 2.0\npos = [0, 0, 0, 0]\n",
     "m.toml: slot[0].number: must be an integer"},
    {"SlotNumberMissing", "[[slot]]\npos = [0, 0, 0, 0]\n",
     "m.toml: slot[0].number: missing"},
    {"PosMissing", "[[slot]]\nnumber = 0\n",
     "m.toml: slot[0].pos: missing"},
    {"SlotNumberUsedTwice", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\n[[slot]]\nnumber = 3\npos = [0, 0, 0, 0]\n[[slot]]\nnumber = 1\npos = [0, 0, 0, 0]\n",
     "m.toml: slot[2].number: slot 1 is already used by slot[0]"},
    {"PosThreeBytes", "[[slot]]\nnumber = 0\npos = [0x51, 3, 0]\n",
     "m.toml: slot[0].pos: has 3 values, needs exactly four (POS registers 2 to 5)"},
    {"PosFiveBytes", "[[slot]]\nnumber = 0\npos = [0x51, 3, 0, 0, 0]\n",
     "m.toml: slot[0].pos: has 5 values, needs exactly four (POS registers 2 to 5)"},
    {"PosNotAnArray", "[[slot]]\nnumber = 0\npos = 0x51030000\n",
     "m.toml: slot[0].pos: must be an array of four bytes (POS registers 2 to 5)"},
    {"PosByteTooLarge", "[[slot]]\nnumber = 0\npos = [0x51, 0x100, 0, 0]\n",
     "m.toml: slot[0].pos[1]: 0x100 is not a byte (0 to 0xFF)"},
    {"PosByteAString", "[[slot]]\nnumber = 0\npos = [0x51, 3, \"0\", 0]\n",
     "m.toml: slot[0].pos[2]: must be an integer"},
    {"AdapterTooLarge", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nadapter = 0x16028\n",
     "m.toml: slot[0].adapter: 0x16028 is not an adapter ID (0 to 0xFFFF)"},
    {"LinesNotATable", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nlines = 0xFF\n",
     "m.toml: slot[0].lines: must be a table of port levels ({ A = 0xFF, B = 0xFF, C = 0xFF })"},
    {"LinesUnknownPort", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nlines = { A = 0xFF, D = 0 }\n",
     "m.toml: slot[0].lines.D: unknown key"},
    {"LinesLowerCasePort", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nlines = { a = 0xFF }\n",
     "m.toml: slot[0].lines.a: unknown key"},
    {"LinesLevelTooLarge", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nlines = { B = 256 }\n",
     "m.toml: slot[0].lines.B: 256 is not a byte (0 to 0xFF)"},
    {"NamesNotATable", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = \"x\"\n",
     "m.toml: slot[0].names: must be a table of names for lines and ports ({ A0 = \"motor\", B = \"sensors\" })"},
    {"NamesUnknownLine", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A8 = \"x\" }\n",
     "m.toml: slot[0].names.A8: not a port or a line (A to C, A0 to C7)"},
    {"NamesLowerCaseLine", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { a0 = \"x\" }\n",
     "m.toml: slot[0].names.a0: not a port or a line (A to C, A0 to C7)"},
    {"NamesUnknownPort", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { D = \"x\" }\n",
     "m.toml: slot[0].names.D: not a port or a line (A to C, A0 to C7)"},
    {"NameNotAString", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = 1 }\n",
     "m.toml: slot[0].names.A0: must be a string"},
    {"NameEmpty", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"\" }\n",
     "m.toml: slot[0].names.A0: \"\" is empty"},
    {"NameWithABlank", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"the motor\" }\n",
     "m.toml: slot[0].names.A0: \"the motor\" has a blank or a control character"},
    {"NameWithATab", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"m\\t\" }\n",
     "m.toml: slot[0].names.A0: \"m\\x09\" has a blank or a control character"},
    {"NameWithAnEquals", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"m=1\" }\n",
     "m.toml: slot[0].names.A0: \"m=1\" has an '=' (it would read as an assignment)"},
    {"NameWithAHash", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"m#1\" }\n",
     "m.toml: slot[0].names.A0: \"m#1\" has a '#' (it would begin a comment in a sequence or a shell's line)"},
    {"NameTooLong", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm\" }\n",
     "m.toml: slot[0].names.A0: \"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm\" is longer than 32 bytes"},
    {"NameALine", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"B3\" }\n",
     "m.toml: slot[0].names.A0: \"B3\" could be read as a port or a line"},
    {"NameALowerCaseLine", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"c7\" }\n",
     "m.toml: slot[0].names.A0: \"c7\" could be read as a port or a line"},
    {"NameALineOfNoBit", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"B8\" }\n",
     "m.toml: slot[0].names.A0: \"B8\" could be read as a port or a line"},
    {"NameAPort", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { B = \"a\" }\n",
     "m.toml: slot[0].names.B: \"a\" could be read as a port or a line"},
    {"NameAPortNumber", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { B = \"2\" }\n",
     "m.toml: slot[0].names.B: \"2\" could be read as a port or a line"},
    {"NameTwice", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nnames = { A0 = \"motor\", B = \"motor\" }\n",
     "m.toml: slot[0].names.B: \"motor\" already names A0"},
    {"LoopbackNotABoolean", "[[slot]]\nnumber = 1\npos = [0x51, 3, 0, 0]\nloopback = 1\n",
     "m.toml: slot[0].loopback: must be true or false"},
    {"SlotNotAnArray", "slot = 5\n",
     "m.toml: slot: must be an array of tables ([[slot]])"},
    {"SlotATable", "[slot]\nnumber = 1\n",
     "m.toml: slot: must be an array of tables ([[slot]])"},
    {"SlotArrayOfIntegers", "slot = [1]\n",
     "m.toml: slot[0]: must be a table"},
    {"ClaimLengthZero", "[[claim]]\nstart = 0x300\nlength = 0\n",
     "m.toml: claim[0].length: 0 is not a length (1 or more)"},
    {"ClaimPastTheIoSpace", "[[claim]]\nstart = 0xFFF8\nlength = 16\n",
     "m.toml: claim[0].length: 16 ports from 0xFFF8 run past the end of the I/O space (0x10000)"},
    {"ClaimHuge", "[[claim]]\nstart = 0\nlength = 0x7FFFFFFFFFFFFFFF\n",
     "m.toml: claim[0].length: 0x7FFFFFFFFFFFFFFF ports from 0x0 run past the end of the I/O space (0x10000)"},
    {"ClaimStartPastTheIoSpace", "[[claim]]\nstart = 0x10000\nlength = 1\n",
     "m.toml: claim[0].start: 0x10000 is not an I/O address (0 to 0xFFFF)"},
    {"ClaimStartNegative", "[[claim]]\nstart = -16\nlength = 16\n",
     "m.toml: claim[0].start: -16 is not an I/O address (0 to 0xFFFF)"},
    {"ClaimLengthMissing", "[[claim]]\nstart = 0x300\n",
     "m.toml: claim[0].length: missing"},
    {"ClaimUnknownKey", "[[claim]]\nstart = 0x300\nlength = 16\nowner = \"x\"\n",
     "m.toml: claim[0].owner: unknown key"},
    {"FaultUnknownOperation", "[faults]\nIoCreateSymbolcLink = 1\n",
     "m.toml: faults.IoCreateSymbolcLink: not an operation that can be made to fail"},
    {"FaultCallZero", "[faults]\nIoCreateDevice = 0\n",
     "m.toml: faults.IoCreateDevice: 0 is not a call number (1 to 4294967295)"},
    {"FaultCallNegative", "[faults]\nIoCreateDevice = -1\n",
     "m.toml: faults.IoCreateDevice: -1 is not a call number (1 to 4294967295)"},
    {"FaultCallTooLarge", "[faults]\nIoCreateDevice = 4294967296\n",
     "m.toml: faults.IoCreateDevice: 4294967296 is not a call number (1 to 4294967295)"},
    {"FaultCallAString", "[faults]\nIoCreateDevice = \"1\"\n",
     "m.toml: faults.IoCreateDevice: must be an integer"},
    {"FaultsNotATable", "faults = 1\n",
     "m.toml: faults: must be a table (operation = which call fails)"},
    {"KeyWithControlCharacters", "\"a\\u0007b\" = 1\n",
     "m.toml: a\\x07b: unknown key"},
    {"KeysNestTooDeep", "x = 1\na" + Repeat(".a", 200) + " = 1\n",
     "m.toml: line 2: more than 128 dots in keys and values (keys nest too deep)"},
    {"TooLarge", "# " + Repeat("-", 64 * 1024) + "\n",
     "m.toml: file: more than 65536 bytes, too large for a machine file"},
}), [](const testing::TestParamInfo<BadFile> &info) { return std::string(info.param.name); });

TEST(MachineFileAnyBytes, DotsInStringsAndCommentsDoNotCount)
{
    const std::string dots = Repeat(".", 200);
    Parse("translation = \"io\" # " + dots + "\n# " + dots + "\n");
    std::string error;
    EXPECT_FALSE(ParseMachineText("x = '" + dots + "'\ny = \"\"\"\n" + dots + "\"\"\"\nz = \"" + dots +
                                      "\"\n",
                                  "m.toml", error));
    EXPECT_EQ(error, "m.toml: x: unknown key");
}

// Whatever the bytes, the parser answers: a machine, or one line that names the file.
TEST(MachineFileAnyBytes, EveryTruncationAndByteChangeOfAGoodFileGetsAnAnswer)
{
    const std::string example(kFullExample);
    auto check = [](const std::string &text) {
        std::string error;
        if (!ParseMachineText(text, "m.toml", error)) {
            EXPECT_EQ(error.rfind("m.toml: ", 0), 0u) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    };
    for (size_t length = 0; length <= example.size(); ++length)
        check(example.substr(0, length));
    for (size_t at = 0; at < example.size(); ++at) {
        for (char byte : {'\0', '"', '\'', '[', ']', '.', '=', '\n', '\xFF', '\x80'}) {
            std::string text = example;
            text[at] = byte;
            check(text);
        }
    }
}

class MachineFileOnDisk : public ScratchFolderTest {
protected:
    void TearDown() override { ::unsetenv("NTSIM_MACHINE"); }

    std::string Write(const std::string &name, const std::string &text)
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(MachineFileOnDisk, LoadsAFileAndNamesItInErrors)
{
    std::string error;
    const std::string good = Write("good.toml", "[[slot]]\nnumber = 3\npos = [0, 2, 0, 0]\n");
    const auto config = LoadMachineFile(good, error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->source, good);
    EXPECT_EQ(config->slots.at(0).number, 3u);

    const std::string bad = Write("bad.toml", "[[slot]]\nnumber = 8\npos = [0, 2, 0, 0]\n");
    EXPECT_FALSE(LoadMachineFile(bad, error));
    EXPECT_EQ(error, bad + ": slot[0].number: 8 is not a slot number (0 to 7)");
}

TEST_F(MachineFileOnDisk, AFileThatCannotBeReadSaysWhy)
{
    std::string error;
    const std::string missing = (dir_ / "missing.toml").string();
    EXPECT_FALSE(LoadMachineFile(missing, error));
    EXPECT_EQ(error, missing + ": cannot be read: No such file or directory");
    EXPECT_FALSE(LoadMachineFile(dir_.string(), error));
    EXPECT_EQ(error, dir_.string() + ": cannot be read: Is a directory");
    // A FIFO that nobody writes to would keep an open waiting for ever.
    const std::string fifo = (dir_ / "fifo.toml").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(LoadMachineFile(fifo, error));
    EXPECT_EQ(error, fifo + ": cannot be read: not a regular file");
}

TEST_F(MachineFileOnDisk, AFileTooLargeIsRefusedWithoutReadingItAll)
{
    std::string error;
    const std::string big = Write("big.toml", "# " + Repeat("x", 1 << 20) + "\n");
    EXPECT_FALSE(LoadMachineFile(big, error));
    EXPECT_EQ(error, big + ": file: more than 65536 bytes, too large for a machine file");
}

TEST_F(MachineFileOnDisk, TheEnvironmentNamesTheFileOrLeavesTheDefault)
{
    std::string error;
    ::unsetenv("NTSIM_MACHINE");
    auto config = MachineConfigFromEnvironment(error);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->source, "(default machine)");
    ASSERT_EQ(config->slots.size(), 1u);
    EXPECT_EQ(config->slots[0].number, 0u);
    EXPECT_EQ(config->slots[0].pos, (std::array<uint8_t, 4>{0x51, 0x03, 0x00, 0x00}));

    ::setenv("NTSIM_MACHINE", "", 1);
    config = MachineConfigFromEnvironment(error);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->slots.size(), 1u);

    const std::string file = Write("env.toml", "translation = \"memory\"\n");
    ::setenv("NTSIM_MACHINE", file.c_str(), 1);
    config = MachineConfigFromEnvironment(error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->translation, Translation::Memory);
    EXPECT_TRUE(config->slots.empty());

    ::setenv("NTSIM_MACHINE", (dir_ / "none.toml").c_str(), 1);
    EXPECT_FALSE(MachineConfigFromEnvironment(error));
    EXPECT_EQ(error, (dir_ / "none.toml").string() + ": cannot be read: No such file or directory");
}

} // namespace
} // namespace ntsim

// The reference of the machine file: every TOML example on its page is a machine the reader
// accepts, and the examples do what the page says of them.
#include "ntsim/machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ntsim {
namespace {

std::vector<std::string> TomlExamples()
{
    std::ifstream file(MACHINE_FILE_REFERENCE);
    std::vector<std::string> examples;
    std::string line;
    std::string *current = nullptr;
    while (std::getline(file, line)) {
        if (!current && line == "```toml") {
            current = &examples.emplace_back();
        } else if (current && line == "```") {
            current = nullptr;
        } else if (current) {
            *current += line + "\n";
        }
    }
    return examples;
}

MachineConfig Example(const std::vector<std::string> &examples, const std::string &containing)
{
    for (const std::string &text : examples) {
        if (text.find(containing) == std::string::npos)
            continue;
        std::string error;
        std::optional<MachineConfig> config = ParseMachineText(text, "example", error);
        EXPECT_TRUE(config) << error;
        return config.value_or(MachineConfig{});
    }
    ADD_FAILURE() << "no example with " << containing;
    return {};
}

TEST(MachineFileReference, EveryExampleIsAMachine)
{
    const std::vector<std::string> examples = TomlExamples();
    ASSERT_GE(examples.size(), 6u);
    for (const std::string &text : examples) {
        std::string error;
        EXPECT_TRUE(ParseMachineText(text, "example", error)) << error << "\n" << text;
    }
}

TEST(MachineFileReference, ExamplesDoWhatThePageSays)
{
    const std::vector<std::string> examples = TomlExamples();

    Machine switchedOff(Example(examples, "switched off"));
    EXPECT_EQ(SettingsFromPos(switchedOff.Config().slots[1].pos),
              (BoardSettings{.base = 0x1200, .irq = 10, .enabled = false}));
    EXPECT_EQ(switchedOff.IoRead(0x1200), 0xFF);

    Machine strobe(Example(examples, "STB A held low"));
    EXPECT_EQ(strobe.IoRead(0x301), 0x5A);
    strobe.IoWrite(0x303, 0xB0); // port A a strobed input
    EXPECT_EQ(strobe.IoRead(0x302) & 0x20, 0x20) << "IBF A";

    Machine claimed(Example(examples, "Another owner"));
    EXPECT_EQ(claimed.Claims().back(), (ClaimRange{0x300, 16}));

    EXPECT_EQ(Example(examples, "IoCreateSymbolicLink").faults,
              (std::vector<std::pair<Failable, unsigned>>{{Failable::IoCreateSymbolicLink, 1}}));
    EXPECT_EQ(Example(examples, "translation = \"memory\"").translation, Translation::Memory);
}

} // namespace
} // namespace ntsim

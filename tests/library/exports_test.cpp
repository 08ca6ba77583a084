// What libZarn.so gives programs: its six functions and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string &library)
{
    std::set<std::string> names;
    std::string command = std::string(NM) + " -D --defined-only --format=posix '" + library + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        names.insert(text.substr(0, text.find(' ')));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(ZarnExports, ExactlyTheSixFunctions)
{
    EXPECT_EQ(DefinedDynamicSymbols(ZARN_LIBRARY),
              (std::set<std::string>{"Zarn_OpenBoard", "Zarn_CloseBoard", "Zarn_GetBoardInfo", "Zarn_SetDirection",
                                     "Zarn_ReadDigitalPort", "Zarn_WriteDigitalPort"}));
}

} // namespace

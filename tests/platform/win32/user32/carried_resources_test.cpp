// The resources a program carries are the standard 32-bit .res that the resource compiler wrote,
// byte for byte, so that the platform's own tools read them back.
#include "files.h"
#include "test_resources.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

int Shell(const std::string &command)
{
    return std::system((command + " 2>&1").c_str());
}

class CarriedResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("carried_res_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

} // namespace

TEST_F(CarriedResources, ExtractedSectionIsTheCompiledResFileAndTheResourceCompilerReadsItBack)
{
    const auto extracted = dir / "carried.res";
    ASSERT_EQ(Shell(std::string(OBJCOPY) + " --dump-section .rsrc=" + extracted.string() + " " +
                        std::filesystem::read_symlink("/proc/self/exe").string() + " " +
                        (dir / "unused").string()), 0);
    EXPECT_TRUE(ReadWholeFile(extracted) == ReadWholeFile(COMPILED_RES));

    const auto script = dir / "carried.rc";
    ASSERT_EQ(Shell(std::string(WINDRES) + " -J res -O rc -i " + extracted.string() + " -o " + script.string()), 0);
    const std::string rc = ReadWholeFile(script);
    EXPECT_NE(rc.find("200 DIALOG MOVEABLE PURE DISCARDABLE 0, 0, 202, 209"), std::string::npos) << rc;
    EXPECT_NE(rc.find("CAPTION \"Panel\""), std::string::npos);
    EXPECT_NE(rc.find("101, \"&About Panel...\""), std::string::npos);
    EXPECT_NE(rc.find("128 14 /* RT_GROUP_ICON */"), std::string::npos);
}

TEST(CarriedResourcesLoad, StringsComeFromTheirTablesAndMissingOnesAreEmpty)
{
    HINSTANCE self = GetModuleHandleA(nullptr);
    char text[64];
    EXPECT_EQ(LoadStringA(self, IDS_ABOUT, text, sizeof text), 15);
    EXPECT_STREQ(text, "&About Panel...");
    EXPECT_EQ(LoadStringA(self, IDS_ABOUT, text, 6), 5); // cut to the buffer, terminated
    EXPECT_STREQ(text, "&Abou");
    EXPECT_EQ(LoadStringA(self, IDS_ABOUT + 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_NE(FindResourceA(self, MAKEINTRESOURCEA(IDD_PANEL), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(IDD_PANEL), RT_ICON), nullptr);
}

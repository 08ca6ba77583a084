// Ambrel's compiled resources, read back from this test's own module, where the same script
// is compiled as into the program.

#include <ntsim/resources.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

using namespace ntsim::res;

namespace {

class AmbrelResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto section = ReadModuleResourceSection("/proc/self/exe", error);
        ASSERT_TRUE(section) << error;
        section_ = std::move(*section);
        auto resources = ParseResFile(section_, error);
        ASSERT_TRUE(resources) << error;
        resources_ = std::move(*resources);
    }

    const Resource *Find(uint16_t type, uint16_t name) const
    {
        return FindResource(resources_, ResourceId::Ordinal(type), ResourceId::Ordinal(name));
    }

    std::vector<uint8_t> section_;
    std::vector<Resource> resources_;
};

uint16_t Word(std::span<const uint8_t> data, size_t at) { return uint16_t(data[at] | data[at + 1] << 8); }

// A string table block holds sixteen counted strings: string n is entry n % 16 of block n / 16 + 1.
std::u16string StringFromBlock(std::span<const uint8_t> block, unsigned index)
{
    size_t at = 0;
    for (unsigned i = 0; i < index; ++i)
        at += 2 + 2 * size_t(Word(block, at));
    std::u16string text;
    for (uint16_t i = 0, length = Word(block, at); i < length; ++i)
        text += char16_t(Word(block, at + 2 + 2 * size_t(i)));
    return text;
}

TEST_F(AmbrelResources, AboutItemTextIsTheOnlyString)
{
    const Resource *block = Find(RT_STRING, IDS_ABOUTBOX / 16 + 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->language, 0x0409);
    EXPECT_EQ(StringFromBlock(block->data, IDS_ABOUTBOX % 16), u"&About Ambrel...");
    int blocks = 0;
    for (const Resource &r : resources_)
        blocks += r.type.IsOrdinal() && r.type.ordinal == RT_STRING;
    EXPECT_EQ(blocks, 1);
}

TEST_F(AmbrelResources, EachIconHoldsA32And16PixelSixteenColourImage)
{
    for (uint16_t icon : {IDR_MAINFRAME, IDI_LED_ON, IDI_LED_OFF}) {
        const Resource *group = Find(RT_GROUP_ICON, icon);
        ASSERT_NE(group, nullptr) << icon;
        ASSERT_EQ(group->data.size(), 6u + 2 * 14) << icon;
        EXPECT_EQ(Word(group->data, 2), 1) << icon; // an icon, not a cursor
        ASSERT_EQ(Word(group->data, 4), 2) << icon;
        const uint8_t sizes[] = {32, 16};
        for (size_t i = 0; i < 2; ++i) {
            std::span<const uint8_t> entry = group->data.subspan(6 + 14 * i, 14);
            EXPECT_EQ(entry[0], sizes[i]) << icon;
            EXPECT_EQ(entry[1], sizes[i]) << icon;
            EXPECT_EQ(entry[2], 16) << icon;   // colours
            EXPECT_EQ(Word(entry, 6), 4) << icon; // bits a pixel
            EXPECT_NE(Find(RT_ICON, Word(entry, 12)), nullptr) << icon;
        }
    }
}

TEST_F(AmbrelResources, VersionNamesTheProgram)
{
    const Resource *resource = Find(RT_VERSION, 1);
    ASSERT_NE(resource, nullptr);
    std::string error;
    auto version = ParseVersionInfo(resource->data, error);
    ASSERT_TRUE(version) << error;

    const FixedFileInfo &fixed = version->fixed;
    EXPECT_EQ(fixed.fileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.fileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.productVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.productVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.fileFlags, 0u);
    EXPECT_EQ(fixed.fileOS, 4u);
    EXPECT_EQ(fixed.fileType, 1u);
    EXPECT_EQ(fixed.fileSubtype, 0u);
    EXPECT_EQ(fixed.fileDateMS | fixed.fileDateLS, 0u);

    ASSERT_EQ(version->stringTables.size(), 1u);
    EXPECT_EQ(version->stringTables[0].language, u"040904B0");
    const std::vector<VersionString> expected = {
        {u"CompanyName", u""},
        {u"FileDescription", u"Ambrel MFC Application"},
        {u"FileVersion", u"1, 0, 0, 1"},
        {u"InternalName", u"Ambrel"},
        {u"LegalCopyright", u"Copyright (C) 2026 the Zarn project"},
        {u"LegalTrademarks", u""},
        {u"OriginalFilename", u"Ambrel.EXE"},
        {u"ProductName", u"Ambrel Application"},
        {u"ProductVersion", u"1, 0, 0, 1"},
    };
    const std::vector<VersionString> &strings = version->stringTables[0].strings;
    ASSERT_EQ(strings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ToUtf8(strings[i].key), ToUtf8(expected[i].key)) << i;
        EXPECT_EQ(ToUtf8(strings[i].value), ToUtf8(expected[i].value)) << ToUtf8(expected[i].key);
    }
    EXPECT_EQ(version->translations, std::vector<uint32_t>{0x04B00409u});
}

} // namespace

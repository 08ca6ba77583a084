#include <ntsim/resources.h>

#include <gtest/gtest.h>

using namespace ntsim::res;

namespace {

std::vector<uint8_t> OwnResourceSection()
{
    std::string error;
    auto bytes = ReadModuleResourceSection("/proc/self/exe", error);
    EXPECT_TRUE(bytes) << error;
    return bytes ? *bytes : std::vector<uint8_t>{};
}

TEST(ResourceSection, ModuleCarriesItsCompiledResources)
{
    std::vector<uint8_t> section = OwnResourceSection();
    std::string error;
    auto resources = ParseResFile(section, error);
    ASSERT_TRUE(resources) << error;

    // Strings are stored in blocks of sixteen: string 101 lives in block 101 / 16 + 1 = 7.
    EXPECT_NE(FindResource(*resources, ResourceId::Ordinal(RT_STRING), ResourceId::Ordinal(7)), nullptr);
    const Resource *version =
        FindResource(*resources, ResourceId::Ordinal(RT_VERSION), ResourceId::Ordinal(1));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->language, 0x0409);
}

TEST(ResourceSection, VersionResourceReadsBack)
{
    std::vector<uint8_t> section = OwnResourceSection();
    std::string error;
    auto resources = ParseResFile(section, error);
    ASSERT_TRUE(resources) << error;
    const Resource *resource =
        FindResource(*resources, ResourceId::Ordinal(RT_VERSION), ResourceId::Ordinal(1));
    ASSERT_NE(resource, nullptr);

    auto version = ParseVersionInfo(resource->data, error);
    ASSERT_TRUE(version) << error;
    EXPECT_EQ(version->fixed.fileVersionMS, 0x00010002u);
    EXPECT_EQ(version->fixed.fileVersionLS, 0x00030004u);
    EXPECT_EQ(version->fixed.productVersionMS, 0x00050006u);
    EXPECT_EQ(version->fixed.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(version->fixed.fileOS, 4u);
    EXPECT_EQ(version->fixed.fileType, 1u);

    ASSERT_EQ(version->stringTables.size(), 1u);
    EXPECT_EQ(version->stringTables[0].language, u"040904B0");
    const auto &strings = version->stringTables[0].strings;
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0].key, u"CompanyName");
    EXPECT_EQ(strings[0].value, u"");
    EXPECT_EQ(strings[1].key, u"FileDescription");
    EXPECT_EQ(strings[1].value, u"Sample Program");
    EXPECT_EQ(strings[2].value, u"sample");
    EXPECT_EQ(version->translations, std::vector<uint32_t>{0x04B00409u});
}

TEST(ResourceSection, FileWithoutSectionGivesEmptyImage)
{
    std::string error;
    auto bytes = ReadModuleResourceSection(RESOURCELESS_FILE, error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_TRUE(bytes->empty());
    EXPECT_FALSE(ReadModuleResourceSection("/nonexistent/module", error));
    EXPECT_NE(error.find("/nonexistent/module"), std::string::npos);
}

TEST(ResFile, MalformedImagesAreRefused)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"truncated header", {0, 0, 0, 0, 0x20}},
        {"header size below minimum", {0, 0, 0, 0, 8, 0, 0, 0}},
        {"data past the end", {0xFF, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 5, 0, 0xFF, 0xFF, 1, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"unterminated name", {0, 0, 0, 0, 0x20, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0,
                               'e', 0, 'f', 0, 'g', 0, 'h', 0, 'i', 0, 'j', 0, 'k', 0, 'l', 0}},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(ParseResFile(c.bytes, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ResFile, NamesCompareWithoutCase)
{
    EXPECT_TRUE((ResourceId{0, u"Icon"}).Matches(ResourceId{0, u"ICON"}));
    EXPECT_FALSE((ResourceId{0, u"Icon"}).Matches(ResourceId::Ordinal(3)));
    EXPECT_TRUE(ResourceId::Ordinal(3).Matches(ResourceId::Ordinal(3)));
}

TEST(VersionInfo, MalformedResourcesAreRefused)
{
    std::string error;
    const std::vector<uint8_t> tooShort = {4, 0, 0, 0};
    EXPECT_FALSE(ParseVersionInfo(tooShort, error));
    const std::vector<uint8_t> lengthPastEnd = {0xFF, 0, 0, 0, 0, 0, 'A', 0, 0, 0};
    EXPECT_FALSE(ParseVersionInfo(lengthPastEnd, error));
}

} // namespace

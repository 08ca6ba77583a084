// Zarn.sys as a file: what it links against, what it exports, and its version resource.
#include <ntsim/resources.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string RunCommand(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_TRUE(pipe) << command;
    std::string output;
    char chunk[4096];
    size_t got;
    while (pipe && (got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        output.append(chunk, got);
    return output;
}

bool IsSanitizerRuntime(const std::string &library)
{
    return library.starts_with("libasan") || library.starts_with("libubsan") ||
           library.starts_with("libtsan") || library.starts_with("liblsan");
}

TEST(ZarnModule, NeedsTheKernelTheHalAndTheCLibraryAlone)
{
    std::istringstream dynamic(RunCommand(std::string(READELF) + " -dW " ZARN_DRIVER));
    std::set<std::string> needed;
    for (std::string line; std::getline(dynamic, line);) {
        size_t open = line.find("(NEEDED)");
        if (open == std::string::npos)
            continue;
        size_t start = line.find('[') + 1;
        std::string library = line.substr(start, line.find(']') - start);
        if (!IsSanitizerRuntime(library))
            needed.insert(library);
    }
    EXPECT_EQ(needed, (std::set<std::string>{"libntoskrnl.so", "libhal.so", "libc.so.6"}));
}

TEST(ZarnModule, ExportsDriverEntryAlone)
{
    std::istringstream symbols(RunCommand(std::string(READELF) + " --dyn-syms -W " ZARN_DRIVER));
    std::set<std::string> defined;
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream fields(line);
        std::string number, value, size, type, bind, visibility, index, name;
        if (!(fields >> number >> value >> size >> type >> bind >> visibility >> index >> name))
            continue;
        if (index != "UND" && type == "FUNC" && bind == "GLOBAL")
            defined.insert(name);
    }
    EXPECT_EQ(defined, (std::set<std::string>{"DriverEntry"}));
}

TEST(ZarnModule, CarriesItsVersionResource)
{
    namespace res = ntsim::res;
    std::string error;
    std::optional<std::vector<uint8_t>> section = res::ReadModuleResourceSection(ZARN_DRIVER, error);
    ASSERT_TRUE(section) << error;
    std::optional<std::vector<res::Resource>> resources = res::ParseResFile(*section, error);
    ASSERT_TRUE(resources) << error;
    const res::Resource *version =
        res::FindResource(*resources, res::ResourceId::Ordinal(res::RT_VERSION), res::ResourceId::Ordinal(1));
    ASSERT_NE(version, nullptr);
    std::optional<res::VersionInfo> info = res::ParseVersionInfo(version->data, error);
    ASSERT_TRUE(info) << error;

    EXPECT_EQ(info->fixed.fileVersionMS, 0x00010000u);
    EXPECT_EQ(info->fixed.fileVersionLS, 0x00000001u);
    EXPECT_EQ(info->translations, (std::vector<uint32_t>{0x0409u | (1200u << 16)}));
    ASSERT_EQ(info->stringTables.size(), 1u);
    EXPECT_EQ(res::ToUtf8(info->stringTables[0].language).substr(0, 4), "0409");
    std::map<std::string, std::string> strings;
    for (const res::VersionString &entry : info->stringTables[0].strings)
        strings[res::ToUtf8(entry.key)] = res::ToUtf8(entry.value);
    EXPECT_EQ(strings, (std::map<std::string, std::string>{
                           {"Comments", ""},
                           {"FileDescription", "Zarn Drvier"},
                           {"FileVersion", "1.00.0.1"},
                           {"InternalName", "Zarn.sys"},
                           {"LegalTrademarks", ""},
                           {"OriginalFilename", "Zarn.sys"},
                           {"PrivateBuild", ""},
                           {"ProductName", "Zarn Driver for WIndows NT 4.0"},
                           {"ProductVersion", "1.00.0.1"},
                           {"SpecialBuild", ""},
                       }));
}

} // namespace

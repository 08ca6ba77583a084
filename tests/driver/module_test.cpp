// Zarn.sys as a file: what it links against, what it exports, and its version resource.
#include <ntsim/resources.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

struct DynamicSymbol {
    std::string name; // with its version, "memset@NTOSKRNL_4.0", as the module binds it
    std::string type;
    std::string bind;
    bool defined;
};

// The module's dynamic symbols as readelf lists them; a default version "@@" reads as "@".
std::vector<DynamicSymbol> DynamicSymbols(const std::string &module)
{
    std::istringstream table(RunCommand(std::string(READELF) + " --dyn-syms -W " + module));
    std::vector<DynamicSymbol> symbols;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string number, value, size, type, bind, visibility, index, name;
        if (!(fields >> number >> value >> size >> type >> bind >> visibility >> index >> name) ||
            !number.ends_with(":"))
            continue;
        if (size_t twice = name.find("@@"); twice != std::string::npos)
            name.erase(twice, 1);
        symbols.push_back({name, type, bind, index != "UND"});
    }
    return symbols;
}

bool IsSanitizerSymbol(const std::string &name)
{
    return name.starts_with("__asan") || name.starts_with("__ubsan") || name.starts_with("__tsan") ||
           name.starts_with("__lsan") || name.starts_with("__sanitizer");
}

TEST(ZarnModule, NeedsTheKernelAndTheHalAlone)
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
    EXPECT_EQ(needed, (std::set<std::string>{"libntoskrnl.so", "libhal.so"}));
}

// The C run-time routines that the driver calls, or that its compiler calls for it, come from the
// kernel under the kernel's version, as everything else that it takes comes from the kernel or the
// HAL. The weak references are the toolchain's start-up code, which runs without them.
TEST(ZarnModule, TakesEveryRoutineFromTheKernelOrTheHal)
{
    std::set<std::string> offered;
    for (const char *library : {NTOSKRNL_LIBRARY, HAL_LIBRARY})
        for (const DynamicSymbol &symbol : DynamicSymbols(library))
            if (symbol.defined)
                offered.insert(symbol.name);
    std::set<std::string> taken, missing;
    for (const DynamicSymbol &symbol : DynamicSymbols(ZARN_DRIVER)) {
        if (symbol.defined || symbol.bind == "WEAK" || symbol.name.empty() || IsSanitizerSymbol(symbol.name))
            continue;
        taken.insert(symbol.name);
        if (!offered.contains(symbol.name))
            missing.insert(symbol.name);
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    EXPECT_TRUE(taken.contains("sprintf@NTOSKRNL_4.0")) << ::testing::PrintToString(taken);
    EXPECT_TRUE(taken.contains("DbgPrint"));
}

TEST(ZarnModule, ExportsDriverEntryAlone)
{
    std::set<std::string> defined;
    for (const DynamicSymbol &symbol : DynamicSymbols(ZARN_DRIVER))
        if (symbol.defined && symbol.type == "FUNC" && symbol.bind == "GLOBAL")
            defined.insert(symbol.name);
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

// The program's module: its file, the resources in its ".rsrc" section, and the string table.
// The resource reader's names come first: the platform's header redefines some of them as macros.
#include <ntsim/resources.h>

#include "module_resources.h"

#undef FindResource

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace ntsim::user {
namespace {

struct Module {
    std::string path;
    std::vector<uint8_t> image;
    std::vector<ntsim::res::Resource> resources;
    std::vector<ModuleResource> entries; // one for each of `resources`
};

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), size_t(length)) : std::string();
}

Module &Executable()
{
    static Module *module = [] {
        auto *loaded = new Module;
        loaded->path = ExecutablePath();
        std::string error;
        auto image = ntsim::res::ReadModuleResourceSection(loaded->path, error);
        if (image)
            loaded->image = std::move(*image);
        auto resources = image ? ntsim::res::ParseResFile(loaded->image, error) : std::nullopt;
        if (resources)
            loaded->resources = std::move(*resources);
        else // the program runs on, as one without resources, but says why it has none
            std::fprintf(stderr, "%s: its resources cannot be read: %s\n", loaded->path.c_str(), error.c_str());
        for (const ntsim::res::Resource &resource : loaded->resources)
            loaded->entries.push_back({resource.data});
        return loaded;
    }();
    return *module;
}

Module *FromModuleHandle(HMODULE handle)
{
    Module &executable = Executable();
    if (handle == nullptr || handle == reinterpret_cast<HMODULE>(&executable))
        return &executable;
    return nullptr;
}

bool SameNameIgnoringCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

ntsim::res::ResourceId ToResourceId(LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return ntsim::res::ResourceId::Ordinal(uint16_t(reinterpret_cast<ULONG_PTR>(name)));
    if (name[0] == '#')
        return ntsim::res::ResourceId::Ordinal(uint16_t(std::strtoul(name + 1, nullptr, 10)));
    ntsim::res::ResourceId id;
    for (const char *c = name; *c; ++c)
        id.name.push_back(char16_t(static_cast<unsigned char>(*c)));
    return id;
}

} // namespace

const ModuleResource *FindModuleResource(HMODULE module, uint16_t type, LPCSTR name)
{
    Module *found = FromModuleHandle(module);
    if (found == nullptr || name == nullptr)
        return nullptr;
    const ntsim::res::Resource *resource =
        ntsim::res::FindResource(found->resources, ntsim::res::ResourceId::Ordinal(type), ToResourceId(name));
    return resource ? &found->entries[size_t(resource - found->resources.data())] : nullptr;
}

} // namespace ntsim::user

using namespace ntsim::user;

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    Module &executable = Executable();
    HMODULE handle = reinterpret_cast<HMODULE>(&executable);
    if (lpModuleName == nullptr)
        return handle;
    std::string base = executable.path.substr(executable.path.find_last_of('/') + 1);
    std::string wanted = lpModuleName;
    if (SameNameIgnoringCase(wanted, base) || SameNameIgnoringCase(wanted, base + ".exe"))
        return handle;
    return nullptr;
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    Module *module = FromModuleHandle(hModule);
    if (module == nullptr || lpFilename == nullptr || nSize == 0)
        return 0;
    DWORD count = DWORD(std::min<size_t>(module->path.size(), nSize - 1));
    std::memcpy(lpFilename, module->path.data(), count);
    lpFilename[count] = '\0';
    return count == module->path.size() ? count : nSize;
}

extern "C" HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
{
    if (lpType == nullptr || !IS_INTRESOURCE(lpType))
        return nullptr;
    auto *resource = FindModuleResource(hModule, uint16_t(reinterpret_cast<ULONG_PTR>(lpType)), lpName);
    return reinterpret_cast<HRSRC>(const_cast<ModuleResource *>(resource));
}

extern "C" HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo)
{
    if (hResInfo == nullptr)
        return nullptr;
    auto *resource = reinterpret_cast<const ModuleResource *>(hResInfo);
    return const_cast<uint8_t *>(resource->data.data());
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL hResData)
{
    return hResData;
}

extern "C" DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo)
{
    if (hResInfo == nullptr)
        return 0;
    return DWORD(reinterpret_cast<const ModuleResource *>(hResInfo)->data.size());
}

// Strings live sixteen to a block: block id / 16 + 1, entry id % 16, each a length and UTF-16.
extern "C" int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax)
{
    if (lpBuffer == nullptr || cchBufferMax <= 0)
        return 0;
    lpBuffer[0] = '\0';
    auto *block = FindModuleResource(hInstance, kStringType, MAKEINTRESOURCEA(uID / 16 + 1));
    if (block == nullptr)
        return 0;
    std::span<const uint8_t> data = block->data;
    size_t offset = 0;
    for (UINT entry = 0; entry <= uID % 16; ++entry) {
        if (offset + 2 > data.size())
            return 0;
        size_t length = size_t(data[offset] | data[offset + 1] << 8);
        offset += 2;
        if (offset + 2 * length > data.size())
            return 0;
        if (entry == uID % 16) {
            std::u16string text;
            for (size_t i = 0; i < length; ++i)
                text.push_back(char16_t(data[offset + 2 * i] | data[offset + 2 * i + 1] << 8));
            std::string utf8 = ntsim::res::ToUtf8(text);
            size_t count = std::min(utf8.size(), size_t(cchBufferMax - 1));
            std::memcpy(lpBuffer, utf8.data(), count);
            lpBuffer[count] = '\0';
            return int(count);
        }
        offset += 2 * length;
    }
    return 0;
}

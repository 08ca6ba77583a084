// Compiled resources in the platform's standard 32-bit .res format, as a module carries them in
// its ".rsrc" section: reading the section, walking the entries, and reading a version resource.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ntsim::res {

// A resource type or name: an ordinal, or a string (names compare without regard to case).
struct ResourceId {
    uint16_t ordinal = 0;   // used when name is empty
    std::u16string name;

    static ResourceId Ordinal(uint16_t value) { return ResourceId{value, {}}; }
    bool IsOrdinal() const { return name.empty(); }
    bool Matches(const ResourceId &other) const;
};

// Standard resource types.
enum : uint16_t {
    RT_ICON = 3,
    RT_DIALOG = 5,
    RT_STRING = 6,
    RT_GROUP_ICON = 14,
    RT_VERSION = 16,
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint16_t memoryFlags = 0;
    std::span<const uint8_t> data; // points into the bytes that were parsed
};

// Walks a .res image. On a malformed image returns nothing and sets `error`.
std::optional<std::vector<Resource>> ParseResFile(std::span<const uint8_t> bytes, std::string &error);

// The first resource of that type and name (any language), or null.
const Resource *FindResource(const std::vector<Resource> &resources, const ResourceId &type,
                             const ResourceId &name);

// Reads the ".rsrc" section of an ELF file (an executable or a shared object). A file without
// the section gives an empty image; a file that cannot be read gives nothing and `error`.
std::optional<std::vector<uint8_t>> ReadModuleResourceSection(const std::string &path,
                                                              std::string &error);

struct FixedFileInfo {
    uint32_t signature = 0;
    uint32_t structVersion = 0;
    uint32_t fileVersionMS = 0, fileVersionLS = 0;
    uint32_t productVersionMS = 0, productVersionLS = 0;
    uint32_t fileFlagsMask = 0, fileFlags = 0;
    uint32_t fileOS = 0, fileType = 0, fileSubtype = 0;
    uint32_t fileDateMS = 0, fileDateLS = 0;
};

struct VersionString {
    std::u16string key;
    std::u16string value; // without the terminating null
};

struct VersionStringTable {
    std::u16string language; // e.g. u"040904B0"
    std::vector<VersionString> strings; // in the order of the resource
};

struct VersionInfo {
    FixedFileInfo fixed;
    std::vector<VersionStringTable> stringTables;
    std::vector<uint32_t> translations; // each language | code page << 16
};

// Reads a VS_VERSIONINFO resource. On a malformed one returns nothing and sets `error`.
std::optional<VersionInfo> ParseVersionInfo(std::span<const uint8_t> data, std::string &error);

std::string ToUtf8(const std::u16string &text);

} // namespace ntsim::res

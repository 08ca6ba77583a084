// Reading a version resource: a tree of blocks, each with its length, its value's length, a
// type (0 binary, 1 text), a key, then the value and the child blocks, every part starting on a
// four-byte boundary.
#include <ntsim/resources.h>

#include "byte_reader.h"

namespace ntsim::res {
namespace {

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct Block {
    std::u16string key;
    uint16_t type = 0;
    std::span<const uint8_t> value;
    std::vector<std::span<const uint8_t>> children;
};

bool ReadBlock(std::span<const uint8_t> bytes, Block &block, std::string &error)
{
    ByteReader reader(bytes);
    uint16_t length = 0, valueLength = 0;
    if (!reader.ReadU16(length) || !reader.ReadU16(valueLength) || !reader.ReadU16(block.type) ||
        length < 6 || length > bytes.size() || !reader.ReadString(block.key)) {
        error = "malformed version block";
        return false;
    }
    bytes = bytes.first(length);
    reader = ByteReader(bytes);
    reader.Skip(6 + 2 * (block.key.size() + 1));
    if (!reader.AlignTo(4)) {
        error = "version block \"" + ToUtf8(block.key) + "\" is truncated";
        return false;
    }
    size_t valueBytes = block.type == 1 ? size_t{valueLength} * 2 : valueLength;
    if (valueBytes > reader.Remaining()) {
        // Some compilers count a text value in bytes, others in characters: take what is there.
        if (block.type != 1) {
            error = "value of version block \"" + ToUtf8(block.key) + "\" runs past its end";
            return false;
        }
        valueBytes = reader.Remaining();
    }
    block.value = bytes.subspan(reader.Offset(), valueBytes);
    reader.Skip(valueBytes);
    while (reader.AlignTo(4) && reader.Remaining() >= 6) {
        uint16_t childLength = 0;
        reader.PeekU16(childLength);
        if (childLength < 6 || childLength > reader.Remaining()) {
            error = "child of version block \"" + ToUtf8(block.key) + "\" runs past its end";
            return false;
        }
        block.children.push_back(bytes.subspan(reader.Offset(), childLength));
        reader.Skip(childLength);
    }
    return true;
}

std::u16string TextValue(std::span<const uint8_t> value)
{
    std::u16string text;
    ByteReader reader(value);
    for (uint16_t c = 0; reader.ReadU16(c) && c != 0;)
        text.push_back(char16_t(c));
    return text;
}

bool ReadFixedFileInfo(std::span<const uint8_t> value, FixedFileInfo &fixed, std::string &error)
{
    ByteReader reader(value);
    uint32_t *fields[] = {&fixed.signature,        &fixed.structVersion,    &fixed.fileVersionMS,
                          &fixed.fileVersionLS,    &fixed.productVersionMS, &fixed.productVersionLS,
                          &fixed.fileFlagsMask,    &fixed.fileFlags,        &fixed.fileOS,
                          &fixed.fileType,         &fixed.fileSubtype,      &fixed.fileDateMS,
                          &fixed.fileDateLS};
    for (uint32_t *field : fields) {
        if (!reader.ReadU32(*field)) {
            error = "fixed file information is truncated";
            return false;
        }
    }
    if (fixed.signature != kFixedFileInfoSignature) {
        error = "fixed file information has a wrong signature";
        return false;
    }
    return true;
}

bool ReadStringFileInfo(const Block &info, VersionInfo &version, std::string &error)
{
    for (auto tableBytes : info.children) {
        Block table;
        if (!ReadBlock(tableBytes, table, error))
            return false;
        VersionStringTable strings{table.key, {}};
        for (auto stringBytes : table.children) {
            Block entry;
            if (!ReadBlock(stringBytes, entry, error))
                return false;
            strings.strings.push_back({entry.key, TextValue(entry.value)});
        }
        version.stringTables.push_back(std::move(strings));
    }
    return true;
}

bool ReadVarFileInfo(const Block &info, VersionInfo &version, std::string &error)
{
    for (auto varBytes : info.children) {
        Block var;
        if (!ReadBlock(varBytes, var, error))
            return false;
        if (var.key != u"Translation")
            continue;
        ByteReader reader(var.value);
        for (uint32_t translation = 0; reader.ReadU32(translation);)
            version.translations.push_back(translation);
    }
    return true;
}

} // namespace

std::optional<VersionInfo> ParseVersionInfo(std::span<const uint8_t> data, std::string &error)
{
    Block root;
    if (!ReadBlock(data, root, error))
        return std::nullopt;
    if (root.key != u"VS_VERSION_INFO") {
        error = "not a version resource";
        return std::nullopt;
    }
    VersionInfo version;
    if (!ReadFixedFileInfo(root.value, version.fixed, error))
        return std::nullopt;
    for (auto childBytes : root.children) {
        Block child;
        if (!ReadBlock(childBytes, child, error))
            return std::nullopt;
        bool ok = child.key == u"StringFileInfo" ? ReadStringFileInfo(child, version, error)
                  : child.key == u"VarFileInfo"  ? ReadVarFileInfo(child, version, error)
                                                 : true;
        if (!ok)
            return std::nullopt;
    }
    return version;
}

} // namespace ntsim::res

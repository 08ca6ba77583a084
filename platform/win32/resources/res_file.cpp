// Walking a .res image: a sequence of entries, each a header (sizes, type, name, flags,
// language) followed by its data, both padded to four bytes. The first entry of a file is an
// empty one that marks the format as 32-bit.
#include <ntsim/resources.h>

#include "byte_reader.h"

#include <algorithm>

namespace ntsim::res {
namespace {

bool ReadId(ByteReader &reader, ResourceId &id)
{
    uint16_t first = 0;
    if (!reader.PeekU16(first))
        return false;
    if (first == 0xFFFF) {
        reader.Skip(2);
        return reader.ReadU16(id.ordinal);
    }
    return reader.ReadString(id.name);
}

char16_t Fold(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

} // namespace

bool ResourceId::Matches(const ResourceId &other) const
{
    if (IsOrdinal() || other.IsOrdinal())
        return IsOrdinal() && other.IsOrdinal() && ordinal == other.ordinal;
    return std::equal(name.begin(), name.end(), other.name.begin(), other.name.end(),
                      [](char16_t a, char16_t b) { return Fold(a) == Fold(b); });
}

std::optional<std::vector<Resource>> ParseResFile(std::span<const uint8_t> bytes, std::string &error)
{
    std::vector<Resource> resources;
    size_t offset = 0;
    while (offset < bytes.size()) {
        ByteReader header(bytes.subspan(offset));
        uint32_t dataSize = 0, headerSize = 0;
        if (!header.ReadU32(dataSize) || !header.ReadU32(headerSize)) {
            error = "truncated resource header at offset " + std::to_string(offset);
            return std::nullopt;
        }
        if (headerSize < 32 || headerSize > bytes.size() - offset ||
            dataSize > bytes.size() - offset - headerSize) {
            error = "resource at offset " + std::to_string(offset) + " runs past the end";
            return std::nullopt;
        }
        ByteReader fields(bytes.subspan(offset + 8, headerSize - 8));
        Resource resource;
        uint32_t dataVersion = 0, version = 0, characteristics = 0;
        if (!ReadId(fields, resource.type) || !ReadId(fields, resource.name) ||
            !fields.AlignTo(4, 8) || !fields.ReadU32(dataVersion) ||
            !fields.ReadU16(resource.memoryFlags) || !fields.ReadU16(resource.language) ||
            !fields.ReadU32(version) || !fields.ReadU32(characteristics)) {
            error = "malformed resource header at offset " + std::to_string(offset);
            return std::nullopt;
        }
        resource.data = bytes.subspan(offset + headerSize, dataSize);
        // The leading empty entry only marks the format.
        if (!(dataSize == 0 && resource.type.IsOrdinal() && resource.type.ordinal == 0))
            resources.push_back(std::move(resource));
        offset += headerSize + dataSize;
        offset = std::min(bytes.size(), (offset + 3) & ~size_t{3});
    }
    return resources;
}

const Resource *FindResource(const std::vector<Resource> &resources, const ResourceId &type,
                             const ResourceId &name)
{
    for (const Resource &resource : resources) {
        if (resource.type.Matches(type) && resource.name.Matches(name))
            return &resource;
    }
    return nullptr;
}

std::string ToUtf8(const std::u16string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace ntsim::res

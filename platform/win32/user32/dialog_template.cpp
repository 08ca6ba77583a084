#include "dialog_template.h"

#include "../resources/byte_reader.h"

namespace ntsim::user {
namespace {

using ntsim::res::ByteReader;

bool ReadNameOrOrdinal(ByteReader &reader, NameOrOrdinal &value)
{
    uint16_t first = 0;
    if (!reader.PeekU16(first))
        return false;
    if (first == 0xFFFF) {
        value.isOrdinal = true;
        return reader.Skip(2) && reader.ReadU16(value.ordinal);
    }
    value.isOrdinal = false;
    return reader.ReadString(value.name);
}

bool ReadShort(ByteReader &reader, int16_t &value)
{
    uint16_t raw = 0;
    if (!reader.ReadU16(raw))
        return false;
    value = int16_t(raw);
    return true;
}

bool ReadRect(ByteReader &reader, int16_t &x, int16_t &y, int16_t &cx, int16_t &cy)
{
    return ReadShort(reader, x) && ReadShort(reader, y) && ReadShort(reader, cx) && ReadShort(reader, cy);
}

constexpr uint32_t kSetFont = 0x40; // DS_SETFONT

} // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes, std::string &error)
{
    ByteReader reader(bytes);
    DialogTemplate dialog;
    // An extended template starts with its version, 1, and the signature 0xFFFF; it carries help
    // ids, the extended style before the style, 32-bit item ids and the font's weight, italic
    // flag and character set, which the dialog here does not use.
    uint16_t version = 0, signature = 0;
    bool extended = false;
    if (bytes.size() >= 4 && reader.PeekU16(version)) {
        ByteReader peek(bytes.subspan(2));
        extended = version == 1 && peek.PeekU16(signature) && signature == 0xFFFF;
    }
    uint16_t count = 0;
    NameOrOrdinal menu, windowClass;
    const bool styles = extended ? reader.Skip(4) && reader.Skip(4) && reader.ReadU32(dialog.exStyle) &&
                                       reader.ReadU32(dialog.style)
                                 : reader.ReadU32(dialog.style) && reader.ReadU32(dialog.exStyle);
    if (!styles || !reader.ReadU16(count) || !ReadRect(reader, dialog.x, dialog.y, dialog.cx, dialog.cy) ||
        !ReadNameOrOrdinal(reader, menu) || !ReadNameOrOrdinal(reader, windowClass) ||
        !reader.ReadString(dialog.caption)) {
        error = "dialog template header is truncated";
        return std::nullopt;
    }
    if (!menu.isOrdinal && !menu.name.empty()) {
        error = "dialog templates with menus are not supported";
        return std::nullopt;
    }
    if (dialog.style & kSetFont) {
        const bool font = reader.ReadU16(dialog.pointSize) && (!extended || reader.Skip(4)) &&
                          reader.ReadString(dialog.fontFace);
        if (!font) {
            error = "dialog template font is truncated";
            return std::nullopt;
        }
    }
    for (uint16_t i = 0; i < count; ++i) {
        DialogItem item;
        uint16_t extra = 0;
        bool read = reader.AlignTo(4);
        if (extended) {
            uint32_t id = 0;
            read = read && reader.Skip(4) && reader.ReadU32(item.exStyle) && reader.ReadU32(item.style) &&
                   ReadRect(reader, item.x, item.y, item.cx, item.cy) && reader.ReadU32(id);
            item.id = uint16_t(id); // control ids are 16 bits wide wherever they are used
        } else {
            read = read && reader.ReadU32(item.style) && reader.ReadU32(item.exStyle) &&
                   ReadRect(reader, item.x, item.y, item.cx, item.cy) && reader.ReadU16(item.id);
        }
        if (!read || !ReadNameOrOrdinal(reader, item.windowClass) || !ReadNameOrOrdinal(reader, item.text) ||
            !reader.ReadU16(extra) || !reader.Skip(extra)) {
            error = "dialog item " + std::to_string(i + 1) + " of " + std::to_string(count) + " is truncated";
            return std::nullopt;
        }
        dialog.items.push_back(std::move(item));
    }
    return dialog;
}

} // namespace ntsim::user

#include "kernel_state.h"

#include <cctype>

namespace ntsim::kernel::detail {

KernelState &Kernel()
{
    // Never destroyed: drivers and late callers may still reach the kernel while the process
    // runs its exit handlers.
    static KernelState *state = new KernelState;
    return *state;
}

std::string FoldName(std::string_view name)
{
    std::string folded(name);
    for (char &c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool ReadCountedName(PCUNICODE_STRING text, std::string &name)
{
    if (text == nullptr || text->Length == 0 || text->Buffer == nullptr || text->Length % 2 != 0 ||
        text->Length > text->MaximumLength)
        return false;
    name = ToUtf8(std::u16string_view(text->Buffer, text->Length / 2));
    return name.front() == '\\';
}

std::string CanonicalName(std::string_view name)
{
    if (name.starts_with("\\??\\"))
        return "\\DosDevices\\" + std::string(name.substr(4));
    return std::string(name);
}

const NamedObject *ResolveName(KernelState &kernel, std::string_view path)
{
    std::string current = CanonicalName(path);
    // Links may lead to links, but never round in circles for ever.
    for (int depth = 0; depth < 16; ++depth) {
        auto found = kernel.names.find(FoldName(current));
        if (found == kernel.names.end())
            return nullptr;
        if (found->second.device)
            return &found->second;
        current = found->second.linkTarget;
    }
    return nullptr;
}

void ClearObjects(KernelState &kernel)
{
    for (auto &[object, device] : kernel.devices)
        device->deleted = true;
    kernel.devices.clear();
    kernel.names.clear();
    kernel.files.clear();
    kernel.claims.clear();
}

} // namespace ntsim::kernel::detail

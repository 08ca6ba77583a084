#include "kernel_state.h"

#include <cctype>

namespace ntsim::kernel::detail {

std::string FoldName(std::string_view name)
{
    std::string folded(name);
    for (char &c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::string ToAnsi(std::u16string_view text)
{
    std::string out(text.size(), '?');
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] < 0x100)
            out[i] = static_cast<char>(text[i]);
    return out;
}

bool ReadCountedName(PCUNICODE_STRING text, std::string &name)
{
    if (text == nullptr || text->Length == 0 || text->Buffer == nullptr || text->Length % 2 != 0 ||
        text->Length > text->MaximumLength)
        return false;
    std::u16string_view units(text->Buffer, text->Length / 2);
    // Names reach the kernel as byte strings (Latin-1) too: a name that has no such form
    // could never be opened.
    for (char16_t unit : units)
        if (unit >= 0x100 || unit == 0)
            return false;
    name = ToAnsi(units);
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
    kernel.files.TakeAll(true, kThisProcess);
    kernel.claims.clear();
}

} // namespace ntsim::kernel::detail

// The resources a module carries: the bytes of its ".rsrc" section, read from the ELF file.
#include <ntsim/resources.h>

#include <elf.h>

#include <cstring>
#include <fstream>

namespace ntsim::res {
namespace {

bool ReadAt(std::ifstream &file, uint64_t offset, void *buffer, size_t size)
{
    file.seekg(std::streamoff(offset));
    file.read(static_cast<char *>(buffer), std::streamsize(size));
    return bool(file);
}

} // namespace

std::optional<std::vector<uint8_t>> ReadModuleResourceSection(const std::string &path,
                                                              std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be opened";
        return std::nullopt;
    }
    Elf64_Ehdr header{};
    if (!ReadAt(file, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        error = path + ": not a 64-bit ELF file";
        return std::nullopt;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (sections.empty() || header.e_shstrndx >= sections.size() ||
        !ReadAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
        error = path + ": has no readable section table";
        return std::nullopt;
    }
    const Elf64_Shdr &names = sections[header.e_shstrndx];
    std::vector<char> nameTable(names.sh_size + 1, '\0');
    if (!ReadAt(file, names.sh_offset, nameTable.data(), names.sh_size)) {
        error = path + ": has no readable section names";
        return std::nullopt;
    }
    for (const Elf64_Shdr &section : sections) {
        if (section.sh_name >= names.sh_size ||
            std::strcmp(&nameTable[section.sh_name], ".rsrc") != 0)
            continue;
        std::vector<uint8_t> bytes(section.sh_size);
        if (section.sh_type == SHT_NOBITS ||
            !ReadAt(file, section.sh_offset, bytes.data(), bytes.size())) {
            error = path + ": its resource section cannot be read";
            return std::nullopt;
        }
        return bytes;
    }
    return std::vector<uint8_t>{};
}

} // namespace ntsim::res

#include "settings/program_image.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <elf.h>

namespace vexlin {

namespace {

constexpr std::string_view settingsSymbol = "vexlin_config_block";

/// Copies a T out of image at offset; false when it does not lie wholly inside.
template <typename T> bool readAt(std::string_view image, std::uint64_t offset, T& value) {
    if (offset > image.size() || sizeof(T) > image.size() - offset) {
        return false;
    }
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}

/// True when the string table names the settings symbol, ended by a NUL, at nameOffset.
bool namesSettings(std::string_view image, const Elf64_Shdr& table, std::uint32_t nameOffset) {
    const std::uint64_t length = settingsSymbol.size() + 1;
    if (nameOffset > table.sh_size || length > table.sh_size - nameOffset ||
        table.sh_offset > image.size() || nameOffset > image.size() - table.sh_offset ||
        length > image.size() - table.sh_offset - nameOffset) {
        return false;
    }
    const std::string_view name = image.substr(table.sh_offset + nameOffset, length);
    return name.substr(0, settingsSymbol.size()) == settingsSymbol && name.back() == '\0';
}

/// The address of the settings symbol in a symbol table of the given type, if it is there.
std::optional<std::uint64_t> symbolAddress(std::string_view image, const Elf64_Ehdr& header,
                                           std::uint32_t tableType) {
    for (std::uint64_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr symbols{};
        if (!readAt(image, header.e_shoff + index * header.e_shentsize, symbols) ||
            symbols.sh_type != tableType || symbols.sh_entsize < sizeof(Elf64_Sym)) {
            continue;
        }
        Elf64_Shdr names{};
        if (symbols.sh_link >= header.e_shnum ||
            !readAt(image, header.e_shoff + std::uint64_t{symbols.sh_link} * header.e_shentsize,
                    names)) {
            continue;
        }
        const std::uint64_t count = symbols.sh_size / symbols.sh_entsize;
        for (std::uint64_t k = 0; k < count; ++k) {
            Elf64_Sym symbol{};
            if (readAt(image, symbols.sh_offset + k * symbols.sh_entsize, symbol) &&
                symbol.st_shndx != SHN_UNDEF && symbol.st_size == ConfigBlock::size &&
                namesSettings(image, names, symbol.st_name)) {
                return symbol.st_value;
            }
        }
    }
    return std::nullopt;
}

/// The file offset from which the loader takes the bytes at address, when they all lie in the
/// file-backed part of one loaded segment.
std::optional<std::uint64_t> fileOffsetOf(std::string_view image, const Elf64_Ehdr& header,
                                          std::uint64_t address) {
    for (std::uint64_t index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment{};
        if (!readAt(image, header.e_phoff + index * header.e_phentsize, segment) ||
            segment.p_type != PT_LOAD || address < segment.p_vaddr) {
            continue;
        }
        const std::uint64_t intoSegment = address - segment.p_vaddr;
        if (intoSegment <= segment.p_filesz &&
            ConfigBlock::size <= segment.p_filesz - intoSegment) {
            return segment.p_offset + intoSegment;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> settingsOffsetInProgramFile(std::string_view image) {
    Elf64_Ehdr header{};
    constexpr unsigned char hostByteOrder =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (!readAt(image, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != hostByteOrder ||
        header.e_shentsize < sizeof(Elf64_Shdr) || header.e_phentsize < sizeof(Elf64_Phdr)) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> address = symbolAddress(image, header, SHT_SYMTAB);
    if (!address) {
        address = symbolAddress(image, header, SHT_DYNSYM);
    }
    if (!address) {
        return std::nullopt;
    }
    return fileOffsetOf(image, header, *address);
}

std::optional<ConfigBlock> settingsInProgramFile(std::string_view image) {
    const std::optional<std::uint64_t> offset = settingsOffsetInProgramFile(image);
    ConfigBlock block;
    if (!offset || !readAt(image, *offset, block.bytes)) {
        return std::nullopt;
    }
    return block;
}

} // namespace vexlin

#include "support/program_copy.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <elf.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vexlin {

namespace {

constexpr std::string_view configSymbol = "vexlin_config_block";

/// Copies a T out of image at offset; false when it does not lie wholly inside.
template <typename T> bool readAt(const std::string& image, std::uint64_t offset, T& value) {
    if (offset > image.size() || sizeof(T) > image.size() - offset) {
        return false;
    }
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}

/// The virtual address of the settings symbol, or 0 when the image's .symtab lacks it.
std::uint64_t symbolAddress(const std::string& image, const Elf64_Ehdr& header) {
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols{};
        if (!readAt(image, header.e_shoff + i * header.e_shentsize, symbols) ||
            symbols.sh_type != SHT_SYMTAB || symbols.sh_entsize < sizeof(Elf64_Sym)) {
            continue;
        }
        Elf64_Shdr names{};
        if (!readAt(image, header.e_shoff + std::uint64_t{symbols.sh_link} * header.e_shentsize,
                    names)) {
            continue;
        }
        for (std::uint64_t k = 0; k < symbols.sh_size / symbols.sh_entsize; ++k) {
            Elf64_Sym symbol{};
            if (!readAt(image, symbols.sh_offset + k * symbols.sh_entsize, symbol) ||
                symbol.st_name >= names.sh_size) {
                continue;
            }
            const std::uint64_t nameOffset = names.sh_offset + symbol.st_name;
            if (nameOffset + configSymbol.size() + 1 > image.size()) {
                continue;
            }
            const std::string_view name(image.data() + nameOffset, configSymbol.size() + 1);
            if (name.substr(0, configSymbol.size()) == configSymbol && name.back() == '\0') {
                return symbol.st_value;
            }
        }
    }
    return 0;
}

} // namespace

ConfigBytes ConfigBytes::configured() {
    ConfigBytes config;
    config.outputName("LIST").includeUploader(1).externalHeader(0);
    for (int item = 1; item <= 8; ++item) {
        const char code[] = {'0', static_cast<char>('0' + item)};
        config.color(item, std::string_view(code, 2));
    }
    return config;
}

std::string copyProgram(const std::string& dir) {
    const std::string target = dir + "/vexlin";
    std::error_code error;
    std::filesystem::copy_file(VEXLIN_BINARY, target,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error) {
        std::filesystem::permissions(
            target,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec,
            error);
    }
    if (error) {
        ADD_FAILURE() << "cannot copy " << VEXLIN_BINARY << " to " << target << ": "
                      << error.message();
    }
    return target;
}

std::string copyProgram(const std::string& dir, const ConfigBytes& config) {
    const std::string program = copyProgram(dir);
    writeConfigBlock(program, config.bytes());
    return program;
}

std::uint64_t configBlockOffset(const std::string& programPath) {
    const std::string image = tryReadFile(programPath).value_or(std::string());
    Elf64_Ehdr header{};
    if (!readAt(image, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        ADD_FAILURE() << programPath << " is not a 64-bit little-endian ELF file";
        return 0;
    }
    const std::uint64_t address = symbolAddress(image, header);
    if (address == 0) {
        ADD_FAILURE() << programPath << " has no symbol " << configSymbol;
        return 0;
    }
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (readAt(image, header.e_phoff + i * header.e_phentsize, segment) &&
            segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            address - segment.p_vaddr + ConfigBytes::size <= segment.p_filesz) {
            return segment.p_offset + (address - segment.p_vaddr);
        }
    }
    ADD_FAILURE() << configSymbol << " of " << programPath
                  << " lies in no file-backed loaded segment";
    return 0;
}

void writeConfigBlock(const std::string& programPath, const std::string& bytes186) {
    const std::uint64_t offset = configBlockOffset(programPath);
    if (offset == 0 || bytes186.size() != ConfigBytes::size) {
        ADD_FAILURE() << "settings block of " << bytes186.size() << " bytes not written to "
                      << programPath;
        return;
    }
    // The copy with the block is written beside the program and renamed over it, as the
    // program writes its own settings: a program that has just ended may still be busy for a
    // moment (a run with reader threads is torn down after its exit is reported), and a busy
    // program file cannot be opened for writing.
    std::string image = tryReadFile(programPath).value_or(std::string());
    const std::string staging = programPath + ".new";
    std::error_code error;
    const auto permissions = std::filesystem::status(programPath, error).permissions();
    bool written = !error && offset + bytes186.size() <= image.size();
    if (written) {
        image.replace(offset, bytes186.size(), bytes186);
        std::ofstream file(staging, std::ios::binary | std::ios::trunc);
        file.write(image.data(), static_cast<std::streamsize>(image.size()));
        file.close();
        std::filesystem::permissions(staging, permissions, error);
        written = file && !error;
        std::filesystem::rename(staging, programPath, error);
        written = written && !error;
    }
    if (!written) {
        ADD_FAILURE() << "cannot write the settings block of " << programPath;
    }
}

std::string readConfigBlock(const std::string& programPath) {
    const std::uint64_t offset = configBlockOffset(programPath);
    if (offset == 0) {
        return {};
    }
    std::ifstream in(programPath, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string block(ConfigBytes::size, '\0');
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (!in) {
        ADD_FAILURE() << "cannot read the settings block of " << programPath;
        return {};
    }
    return block;
}

} // namespace vexlin

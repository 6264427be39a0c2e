#ifndef VEXLIN_TESTS_SUPPORT_PROGRAM_COPY_H
#define VEXLIN_TESTS_SUPPORT_PROGRAM_COPY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/bbs_writer.h"

namespace vexlin {

/// The 186-byte settings block kept inside the program file, all zero at first (not
/// configured), written field by field at fixed offsets.
class ConfigBytes : public RecordBytes<ConfigBytes, 186> {
public:
    static constexpr std::size_t outputNameOffset = 0;       ///< Short string, 79 characters.
    static constexpr std::size_t includeUploaderOffset = 80; ///< Byte: 1 writes uploader lines.
    static constexpr std::size_t externalHeaderOffset = 81;  ///< Byte: 0 internal header.
    static constexpr std::size_t headerFileNameOffset = 82;  ///< Short string, 79 characters.
    static constexpr std::size_t firstColorOffset = 162;     ///< Eight codes of 3 bytes each.

    /// A typical full configuration: outputName "LIST", includeUploader 1, the internal header
    /// (externalHeader 0, empty headerFileName), and colour item n (1..8) set to "0n", so item 1
    /// (area name) is "01" through item 8 (uploader) "08".
    static ConfigBytes configured();
    /// Offset of colour item (1..8): 162, 165, ... 183.
    static constexpr std::size_t colorOffset(int item) {
        return firstColorOffset + 3 * static_cast<std::size_t>(item - 1);
    }

    /// Sets the listing's base name.
    ConfigBytes& outputName(std::string_view text) {
        return shortString(outputNameOffset, 79, text);
    }
    /// Sets the uploader-line byte (1: written; other values: not).
    ConfigBytes& includeUploader(std::uint8_t value) {
        return rawByte(includeUploaderOffset, value);
    }
    /// Sets the external-header byte (0: internal header; other values: the named file).
    ConfigBytes& externalHeader(std::uint8_t value) { return rawByte(externalHeaderOffset, value); }
    /// Sets the external header file's name.
    ConfigBytes& headerFileName(std::string_view text) {
        return shortString(headerFileNameOffset, 79, text);
    }
    /// Sets colour item (1 area name, 2 header text, 3 header rule, 4 file name, 5 points,
    /// 6 date, 7 description, 8 uploader) to code (at most 2 characters).
    ConfigBytes& color(int item, std::string_view code) {
        return shortString(colorOffset(item), 2, code);
    }
};

/// Copies the built vexlin (VEXLIN_BINARY) to dir + "/vexlin" with mode 0755 and returns that
/// path, so that a test can change the copy's settings block; the test fails on error.
std::string copyProgram(const std::string& dir);

/// copyProgram(dir), then writes config into the copy's settings block.
std::string copyProgram(const std::string& dir, const ConfigBytes& config);

/// The file offset of the settings block in the ELF program file: the address of the symbol
/// vexlin_config_block in .symtab, mapped through the PT_LOAD segment holding it. 0 (and a test
/// failure) when the file is not a 64-bit ELF file with that symbol in file-backed data.
std::uint64_t configBlockOffset(const std::string& programPath);

/// Overwrites the 186 bytes of the settings block in the program file; nothing else changes.
void writeConfigBlock(const std::string& programPath, const std::string& bytes186);

/// The 186 bytes of the settings block in the program file.
std::string readConfigBlock(const std::string& programPath);

} // namespace vexlin

#endif

#ifndef VEXLIN_SETTINGS_CONFIG_BLOCK_H
#define VEXLIN_SETTINGS_CONFIG_BLOCK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/byte_fields.h"

namespace vexlin {

/// The colour items of the settings, numbered as the setup screen shows them.
enum class ColorItem {
    AreaName = 1,
    HeaderText = 2,
    HeaderLine = 3,
    FileName = 4,
    FilePoints = 5,
    FileDate = 6,
    Description = 7,
    Uploader = 8,
};

/// The 186-byte settings record kept inside the program file.
struct ConfigBlock {
    static constexpr std::size_t size = 186;
    static constexpr std::size_t outputNameOffset = 0;
    static constexpr std::size_t includeUploaderOffset = 80;
    static constexpr std::size_t externalHeaderOffset = 81;
    static constexpr std::size_t headerFileNameOffset = 82;
    static constexpr std::size_t firstColorOffset = 162;
    std::array<std::uint8_t, size> bytes{};

    /// Base name of the listing file; empty means not configured.
    std::string outputName() const { return shortStringAt(bytes, outputNameOffset, 79); }
    void setOutputName(std::string_view name) {
        setShortStringAt(bytes, outputNameOffset, 79, name);
    }
    /// 1: an uploader line under each entry; any other value: none.
    std::uint8_t includeUploader() const { return bytes[includeUploaderOffset]; }
    void setIncludeUploader(std::uint8_t value) { bytes[includeUploaderOffset] = value; }
    /// 0: the internal header; any other value: a copy of headerFileName().
    std::uint8_t externalHeader() const { return bytes[externalHeaderOffset]; }
    void setExternalHeader(std::uint8_t value) { bytes[externalHeaderOffset] = value; }
    std::string headerFileName() const { return shortStringAt(bytes, headerFileNameOffset, 79); }
    void setHeaderFileName(std::string_view name) {
        setShortStringAt(bytes, headerFileNameOffset, 79, name);
    }
    /// Offset of a colour code's length byte.
    static constexpr std::size_t colorOffset(ColorItem item) {
        return firstColorOffset + 3 * (static_cast<std::size_t>(item) - 1);
    }
    /// A colour code exactly as stored (at most 2 characters).
    std::string storedColorCode(ColorItem item) const {
        return shortStringAt(bytes, colorOffset(item), 2);
    }
    /// The colour 1..15 that item's code names, 0 when the code is invalid. A valid code is
    /// exactly two decimal digits from "01" to "15": the only form a BBS reads as a colour
    /// behind "|".
    int validColorNumber(ColorItem item) const;
    /// The code a listing writes behind "|" for item: the stored code when it is valid,
    /// otherwise "07", so that no caller sees the text of an invalid code.
    std::string colorCode(ColorItem item) const {
        return validColorNumber(item) != 0 ? storedColorCode(item) : std::string("07");
    }
    void setColorCode(ColorItem item, std::string_view code) {
        setShortStringAt(bytes, colorOffset(item), 2, code);
    }
};

static_assert(sizeof(ConfigBlock) == ConfigBlock::size);

/// The block carried in the loaded program image: all zero as built, rewritten by setup.
ConfigBlock& programConfigBlock();

} // namespace vexlin

#endif

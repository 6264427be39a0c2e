#include "setup/setup_keys.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/setup_drawing.h"
#include "setup/setup_editor.h"
#include "text/cp437_text.h"
#include "text/quoted_text.h"

namespace vexlin {

namespace {

/// The room of both names in the block.
constexpr std::size_t nameRoom = 79;

/// True for a code page 437 byte that setup can take from a typed line: a character that is no
/// control byte and no small letter (setup upper-cases names), typed as its UTF-8 glyph.
bool typable(std::uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F || (byte >= 'a' && byte <= 'z')) {
        return false;
    }
    if (byte < 0x80) {
        return true;
    }
    return utf8ToCp437(cp437GlyphUtf8(byte)) == std::string(1, static_cast<char>(byte));
}

/// The UTF-8 text of code page 437 bytes, as a typed line gives them to setup.
std::string utf8Of(std::string_view cp437) {
    std::string text;
    for (const char byte : cp437) {
        text += cp437GlyphUtf8(static_cast<std::uint8_t>(byte));
    }
    return text;
}

/// The name field at offset (its length byte, then its 79 characters).
struct NameField {
    const ConfigBlock& block;
    std::size_t offset;

    std::size_t length() const { return block.bytes[offset]; }
    /// All 79 characters, the value and what lies behind it.
    std::string_view room() const {
        return std::string_view(reinterpret_cast<const char*>(block.bytes.data()) + offset + 1,
                                nameRoom);
    }
    std::string_view value() const { return room().substr(0, length()); }
};

/// Why the name field holds no name setup stores; empty when it does. what names the field.
std::string nameProblem(const NameField& field, std::string_view what) {
    if (field.length() > nameRoom) {
        return std::string(what) + " is " + std::to_string(field.length()) +
               " characters long, over 79";
    }
    for (const char byte : field.value()) {
        if (!typable(static_cast<std::uint8_t>(byte))) {
            return std::string(what) + " holds " + quotedText(std::string_view(&byte, 1)) +
                   ", which setup does not store";
        }
    }
    return {};
}

/// True when the bytes behind the value of field are what they are after setup typed that value
/// into its defaults, or cannot be typed at all (not left by setup, so never reproduced).
bool roomNeedsNoPriming(const NameField& field, const NameField& defaults) {
    const std::string_view behind = field.room().substr(field.length());
    if (behind == defaults.room().substr(field.length())) {
        return true;
    }
    for (const char byte : field.room()) {
        if (!typable(static_cast<std::uint8_t>(byte))) {
            return true;
        }
    }
    return false;
}

/// The block of a setup run that only pressed Q.
ConfigBlock setupDefaults() {
    ConfigBlock block;
    resetSetupDefaults(block);
    settleSetupValues(block);
    return block;
}

} // namespace

std::string settingsProblem(const ConfigBlock& block) {
    const NameField output{block, ConfigBlock::outputNameOffset};
    const NameField header{block, ConfigBlock::headerFileNameOffset};
    if (output.length() == 0) {
        return "the output name is empty";
    }
    if (std::string problem = nameProblem(output, "the output name"); !problem.empty()) {
        return problem;
    }
    if (block.includeUploader() > 1) {
        return "the uploader line byte is " + std::to_string(block.includeUploader()) +
               ", not 0 or 1";
    }
    if (block.externalHeader() > 1) {
        return "the header byte is " + std::to_string(block.externalHeader()) + ", not 0 or 1";
    }
    if (std::string problem = nameProblem(header, "the header file name"); !problem.empty()) {
        return problem;
    }
    if (block.externalHeader() == 0 && header.length() != 0) {
        return "the header file name is set with the internal header";
    }
    for (const ColorMenuLine& line : colorMenuLines) {
        if (block.validColorNumber(line.item) == 0) {
            return std::string("colour ") + line.key + " is not a code from 01 to 15";
        }
    }
    return {};
}

std::string setupKeysOf(const ConfigBlock& block) {
    const ConfigBlock defaults = setupDefaults();
    const NameField output{block, ConfigBlock::outputNameOffset};
    const NameField header{block, ConfigBlock::headerFileNameOffset};
    std::string keys;
    if (!roomNeedsNoPriming(output, NameField{defaults, ConfigBlock::outputNameOffset})) {
        keys += "A" + utf8Of(output.room()) + "\n";
    }
    keys += "A" + utf8Of(output.value()) + "\n";
    keys += block.includeUploader() == 1 ? "BY\n" : "BN\n";
    if (!roomNeedsNoPriming(header, NameField{defaults, ConfigBlock::headerFileNameOffset})) {
        keys += "CE" + utf8Of(header.room()) + "\n";
    }
    keys += block.externalHeader() == 1 ? "CE" + utf8Of(header.value()) + "\n" : "CD\n";
    for (const ColorMenuLine& line : colorMenuLines) {
        keys += line.key + block.storedColorCode(line.item) + "\n";
    }
    keys += "Q\n";
    return keys;
}

std::string settingsTable(const ConfigBlock& block) {
    std::string table;
    for (const ColorMenuLine& line : colorMenuLines) {
        const int color = block.validColorNumber(line.item);
        table += std::string("(") + line.key + ") " + std::string(line.label) +
                 utf8Of(block.storedColorCode(line.item)) + " " +
                 std::string(color != 0 ? setupColorName(color) : "(not a colour)") + "\n";
    }
    const NameField header{block, ConfigBlock::headerFileNameOffset};
    table += "(A) Output Filename                : " + utf8Of(block.outputName()) + "\n";
    table += std::string("(B) Include Uploaded By Field?     : ") +
             (block.includeUploader() == 1 ? "YES" : "NO") + "\n";
    table += "(C) Listing Header                 : " +
             (block.externalHeader() == 0 ? std::string("Internal (Default)")
                                          : "External (" + utf8Of(header.value()) + ")") +
             "\n";
    return table;
}

} // namespace vexlin

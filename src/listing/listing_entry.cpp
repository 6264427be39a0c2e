#include "listing/listing_entry.h"

#include <cstdint>
#include <optional>

#include "listing/diz_extraction.h"
#include "listing/stored_description.h"
#include "screen/screen_rows.h"
#include "text/text_lines.h"

namespace vexlin {

namespace {

constexpr std::uint8_t unvalidatedBit = 0x01;
constexpr std::uint8_t offlineBit = 0x02;
constexpr std::uint8_t resumeBit = 0x04;

/// The blanks that blank row 7 before the progress line is written.
constexpr std::size_t progressBlankWidth = 43;

std::string statusWord(std::string_view word, std::string_view filePointsColor) {
    std::string column = " |";
    column += filePointsColor;
    column += word;
    column += ' ';
    return column;
}

std::string uploaderLine(const FileEntryRecord& record, std::string_view uploaderColor) {
    // Two runs of blanks, as the listing has always been written.
    std::string line(16, ' ');
    line.append(17, ' ');
    line += '|';
    line += uploaderColor;
    line += "U\\L by ";
    line += listingFieldText(record.uploaderName());
    line += " on ";
    line += listingFieldText(record.uploadDate());
    line += "\r\n";
    return line;
}

} // namespace

std::string pointsOrStatusColumn(const FileEntryRecord& record, std::string_view filePointsColor) {
    const std::uint8_t flags = record.statusFlags();
    if ((flags & unvalidatedBit) != 0) {
        return statusWord("UnValid", filePointsColor);
    }
    if ((flags & offlineBit) != 0) {
        return statusWord("OffLine", filePointsColor);
    }
    if ((flags & resumeBit) != 0) {
        return statusWord("Resume!", filePointsColor);
    }
    const std::string points = std::to_string(record.filePoints());
    // Up to four characters the number is right-aligned in a nine-column field; five or more
    // get no leading blank at all, so the date moves left.
    const std::size_t leadingBlanks = points.size() < 5 ? 7 - points.size() : 0;
    std::string column(leadingBlanks, ' ');
    column += '|';
    column += filePointsColor;
    column += points;
    column += "  ";
    return column;
}

bool getsListingEntry(const FileEntryRecord& record) {
    return record.bytes[1] != ' ';
}

void writeListingEntry(RunContext& context, OutputFile& output) {
    const FileEntryRecord& record = context.entry;
    const ConfigBlock& config = context.config;
    std::string line = "|";
    line += config.colorCode(ColorItem::FileName);
    line += listingFieldText(record.storedName());
    line += pointsOrStatusColumn(record, config.colorCode(ColorItem::FilePoints));
    line += '|';
    line += config.colorCode(ColorItem::FileDate);
    line += listingFieldText(record.uploadDate());
    line += "  ";
    output.write(line);
    // Both description sources end the entry line themselves.
    if (const std::optional<ArchiveKind> archive = descriptionArchive(record)) {
        extractDizDescription(context, *archive, output);
    } else {
        writeStoredDescription(context, output);
    }
    if (config.includeUploader() == 1) {
        output.write(uploaderLine(record, config.colorCode(ColorItem::Uploader)));
    }
}

void showCurrentFile(RunContext& context) {
    Console& console = context.platform.console;
    console.moveCursor(1, currentFileRow);
    console.setTextColor(colorCyan);
    console.write("\r" + std::string(progressBlankWidth, ' ') + "\r");
    console.write("File              : ");
    console.setTextColor(colorLightRed);
    console.write(context.entry.storedName());
    console.lineEnd();
}

} // namespace vexlin

#include "listing/stored_description.h"

#include <array>
#include <cstdint>
#include <utility>

#include "listing/entry_line.h"
#include "run/bbs_files.h"
#include "text/text_lines.h"

namespace vexlin {

namespace {

/// The first two bytes of an extended line that end the description.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 4> endMarkers = {{
    {0x9D, 0xB3},
    {0x2B, 0x9D},
    {0xB3, 0x27},
    {0x27, 0x2B},
}};

} // namespace

bool endsExtendedDescription(const ExtendedDescRecord& extended, std::size_t index) {
    if (extended.line(index).empty()) {
        return true;
    }
    const std::pair<std::uint8_t, std::uint8_t> start{extended.lineByte(index, 0),
                                                      extended.lineByte(index, 1)};
    for (const auto& marker : endMarkers) {
        if (marker == start) {
            return true;
        }
    }
    return false;
}

std::string storedDescriptionText(const FileEntryRecord& record, const ExtendedDescRecord* extended,
                                  std::string_view descriptionColor) {
    const std::string description = listingFieldText(record.description());
    std::string text = firstDescriptionLine(std::string_view(description).substr(0, firstLineLimit),
                                            descriptionColor);
    if (extended == nullptr) {
        return text;
    }
    for (std::size_t index = 0; index < ExtendedDescRecord::lineCount; ++index) {
        if (endsExtendedDescription(*extended, index)) {
            break;
        }
        text += continuationLine(listingFieldText(extended->line(index)), descriptionColor);
    }
    return text;
}

void writeStoredDescription(RunContext& context, const FileEntryRecord& record,
                            OutputFile& output) {
    const std::string color = context.config.colorCode(ColorItem::Description);
    const std::int32_t recordNumber = record.extendedRecordNumber();
    // A number past the end of EXTENDED.DAT reads nothing, and the lines of an earlier record
    // still in the buffer must not be written for this file.
    const bool haveExtended = recordNumber >= 0 && readExtendedDesc(context, recordNumber);
    output.write(storedDescriptionText(record, haveExtended ? &context.extended : nullptr, color));
}

} // namespace vexlin

#include "listing/diz_extraction.h"

#include <optional>
#include <string>

#include "listing/stored_description.h"
#include "text/text_lines.h"

namespace vexlin {

std::string dizDescriptionText(std::string_view dizText, std::string_view descriptionColor) {
    TextLineReader reader(dizText);
    // The first line is written even when the file is empty: it ends the entry line.
    std::string text = firstDescriptionLine(reader.nextLine(firstLineLimit), descriptionColor);
    while (!reader.atEnd()) {
        const std::string_view line = reader.nextLine(firstLineLimit);
        if (!line.empty()) {
            text += continuationLine(line, descriptionColor);
        }
    }
    return text;
}

std::string dizListingLines(std::string_view dizText) {
    TextLineReader reader(dizText);
    std::string lines(reader.nextLine(firstLineLimit));
    while (!reader.atEnd()) {
        const std::string_view line = reader.nextLine(firstLineLimit);
        if (!line.empty()) {
            lines += "\r\n";
            lines += line;
        }
    }
    return lines;
}

void extractDizDescription(RunContext& context, const FileEntryRecord& record, ArchiveKind kind,
                           OutputFile& output, ArchiveReadAhead* readAhead) {
    const std::optional<std::string> diz = readArchiveDiz(context, record, kind, readAhead);
    if (!diz) {
        writeStoredDescription(context, record, output);
        return;
    }
    output.write(dizDescriptionText(*diz, context.config.colorCode(ColorItem::Description)));
}

} // namespace vexlin

#include "listing/diz_extraction.h"

#include <optional>
#include <string>

#include "listing/entry_line.h"
#include "listing/stored_description.h"
#include "text/text_lines.h"

namespace vexlin {

std::string dizDescriptionText(std::string_view dizText, std::string_view descriptionColor) {
    TextLineReader reader(dizText);
    std::string text;
    // Room for a DIZ of the usual short lines without growing: each line adds its indent, the
    // colour switch and CR LF in place of its own line end.
    text.reserve(dizText.size() + 16 * (descriptionIndent + descriptionColor.size() + 3));
    // The first line is written even when the file is empty: it ends the entry line.
    appendFirstDescriptionLine(text, reader.nextLine(firstLineLimit), descriptionColor);
    while (!reader.atEnd()) {
        const std::string_view line = reader.nextLine(firstLineLimit);
        if (!line.empty()) {
            appendContinuationLine(text, line, descriptionColor);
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

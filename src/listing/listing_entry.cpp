#include "listing/listing_entry.h"

#include <cstdint>
#include <deque>
#include <optional>

#include "listing/diz_extraction.h"
#include "listing/entry_line.h"
#include "listing/stored_description.h"
#include "run/bbs_files.h"
#include "screen/screen_rows.h"
#include "text/text_lines.h"

namespace vexlin {

namespace {

/// The blanks that blank row 7 before the progress line is written.
constexpr std::size_t progressBlankWidth = 43;

} // namespace

EntryColors entryColors(const ConfigBlock& config) {
    return EntryColors{
        config.colorCode(ColorItem::FileName), config.colorCode(ColorItem::FilePoints),
        config.colorCode(ColorItem::FileDate), config.colorCode(ColorItem::Description),
        config.colorCode(ColorItem::Uploader)};
}

bool getsListingEntry(const FileEntryRecord& record) {
    return record.bytes[1] != ' ';
}

void writeListingEntry(RunContext& context, const FileEntryRecord& record, OutputFile& output,
                       ArchiveReadAhead* readAhead) {
    const ConfigBlock& config = context.config;
    output.write(entryLineStart(record, entryColors(config)));
    // Both description sources end the entry line themselves.
    if (const std::optional<ArchiveKind> archive = descriptionArchive(record)) {
        extractDizDescription(context, record, *archive, output, readAhead);
    } else {
        writeStoredDescription(context, record, output);
    }
    if (config.includeUploader() == 1) {
        output.write(uploaderLine(record, config.colorCode(ColorItem::Uploader)));
    }
}

void beginEntryRead(const FileAreaRecord& area, const FileEntryRecord& record,
                    ArchiveReadAhead& readAhead) {
    if (const std::optional<ArchiveKind> kind = descriptionArchive(record)) {
        if (const std::optional<std::string> path = archiveDosPath(area, record)) {
            readAhead.begin(*path, *kind);
        }
    }
}

void forEachRecordReadingAhead(RunContext& context, ArchiveReadAhead& readAhead,
                               const std::function<bool(const FileEntryRecord&)>& writesEntry,
                               const std::function<void(const FileEntryRecord&)>& each) {
    std::deque<FileEntryRecord> ahead;
    for (;;) {
        while (ahead.size() <= readAhead.window() && !atEndOfDir(context)) {
            readFileEntry(context);
            ahead.push_back(context.entry);
            if (writesEntry(ahead.back())) {
                beginEntryRead(context.area, ahead.back(), readAhead);
            }
        }
        if (ahead.empty()) {
            return;
        }
        const FileEntryRecord record = ahead.front();
        ahead.pop_front();
        each(record);
    }
}

void showCurrentFile(RunContext& context, const FileEntryRecord& record) {
    Console& console = context.platform.console;
    console.moveCursor(1, currentFileRow);
    console.setTextColor(colorCyan);
    console.write("\r" + std::string(progressBlankWidth, ' ') + "\r");
    console.write("File              : ");
    console.setTextColor(colorLightRed);
    console.write(record.storedName());
    console.lineEnd();
}

} // namespace vexlin

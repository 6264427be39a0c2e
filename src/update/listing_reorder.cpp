#include "update/listing_reorder.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "app/abort.h"
#include "bbs/bbs_files.h"
#include "listing/listing_header.h"
#include "listing/listing_name.h"
#include "listing/text_lines.h"
#include "update/update_screen.h"

namespace vexlin {

namespace {

/// True for a line that starts an entry: its first character is "|".
bool beginsWithPipe(std::string_view line) {
    return !line.empty() && line.front() == '|';
}

/// Characters 4 to 15 of a line, as far as the line reaches: where an entry line has its name.
std::string_view nameField(std::string_view line) {
    return line.size() > 3 ? line.substr(3, 12) : std::string_view();
}

/// The lines of a listing's text as listingLines gives them, as views into the text, each with
/// whether the text has exactly CR LF right behind it: then the line and its end can be copied
/// from the text as they stand.
struct LineViews {
    std::vector<std::string_view> lines;
    std::vector<bool> endsWithCrLf;
};

LineViews listingLineViews(std::string_view text) {
    LineViews views;
    TextLineReader reader(text);
    std::size_t start = 0;
    while (!reader.atEnd()) {
        const std::string_view line = reader.nextLine(listingLineLimit);
        const std::size_t next = reader.offset();
        const bool whole =
            next - start == line.size() + 2 && text[next - 2] == '\r' && text[next - 1] == '\n';
        views.lines.push_back(line);
        views.endsWithCrLf.push_back(whole);
        start = next;
    }
    return views;
}

/// The names of the .DIR file, found by the name field of a listing line. The reorder looks up
/// the name field of every line of the listing, so the table is one flat array of small slots
/// searched by open addressing: a look-up costs one hash and mostly one probe, and a slot holds
/// the name's hash so that only a real match reads the name itself.
class NameTable {
public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    explicit NameTable(std::span<const std::string> dirNames)
        : names(dirNames), firstOfName(dirNames.size()) {
        std::size_t capacity = 16;
        while (capacity < 2 * names.size()) {
            capacity *= 2;
        }
        slots.assign(capacity, Slot{});
        for (std::size_t index = 0; index < names.size(); ++index) {
            const std::size_t hash = hashOf(names[index]);
            Slot& slot = slots[positionOf(names[index], hash)];
            if (slot.index == none) {
                slot = Slot{index, hash};
            }
            firstOfName[index] = slot.index;
        }
    }

    /// The index of the first of the names that equals name; none when no name does.
    std::size_t find(std::string_view name) const {
        return slots[positionOf(name, hashOf(name))].index;
    }

    /// The index of the first of the names that equals the one at index.
    std::size_t firstIndexOf(std::size_t index) const { return firstOfName[index]; }

private:
    struct Slot {
        std::size_t index = none;
        std::size_t hash = 0;
    };

    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

    /// The position of the slot that holds name, or of the free one where it would go.
    std::size_t positionOf(std::string_view name, std::size_t hash) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t position = hash & mask;
        while (slots[position].index != none &&
               (slots[position].hash != hash || names[slots[position].index] != name)) {
            position = (position + 1) & mask;
        }
        return position;
    }

    std::span<const std::string> names;
    std::vector<std::size_t> firstOfName;
    std::vector<Slot> slots;
};

/// Hands each entry that the reorder of lines by dirNames copies, in order, to copy as the
/// range of its line indices [start, end).
template <typename Line, typename Copy>
void forEachReorderedEntry(std::span<const Line> lines, std::span<const std::string> dirNames,
                           Copy&& copy) {
    constexpr std::size_t noLine = std::numeric_limits<std::size_t>::max();
    const NameTable names(dirNames);
    // The old header may have had another length than the one written now, so it ends where
    // the first entry of the area begins rather than after a count of lines.
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (beginsWithPipe(lines[i]) && names.find(nameField(lines[i])) != NameTable::none) {
            first = i;
            break;
        }
    }
    // One pass builds what a search from the top for each name would find: the first line
    // carrying the name, and where the entry that starts there ends. The forward half reads
    // the lines in the order they lie in memory and notes which begin an entry, so the
    // backward half reads only those notes.
    std::vector<std::size_t> firstLine(dirNames.size(), noLine); // by a name's first index
    std::vector<bool> startsEntry(lines.size(), false);
    for (std::size_t i = first; i < lines.size(); ++i) {
        startsEntry[i] = beginsWithPipe(lines[i]);
        const std::size_t index = names.find(nameField(lines[i]));
        if (index != NameTable::none && firstLine[index] == noLine) {
            firstLine[index] = i;
        }
    }
    std::vector<std::size_t> entryEnd(lines.size(), lines.size());
    for (std::size_t i = lines.size(); i-- > first;) {
        if (i + 1 < lines.size() && !startsEntry[i + 1]) {
            entryEnd[i] = entryEnd[i + 1];
        } else {
            entryEnd[i] = i + 1;
        }
    }
    for (std::size_t index = 0; index < dirNames.size(); ++index) {
        const std::size_t start = firstLine[names.firstIndexOf(index)];
        if (start != noLine) {
            copy(start, entryEnd[start]);
        }
    }
}

/// Writes lines to output, each ended with CR LF. Lines that lie one behind the other in their
/// text with their CR LF go out as one piece of up to copyPieceBytes.
class LineCopier {
public:
    LineCopier(OutputFile& target, const LineViews& source) : output(target), views(source) {}
    LineCopier(const LineCopier&) = delete;
    LineCopier& operator=(const LineCopier&) = delete;
    ~LineCopier() { flush(); }

    void copy(std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) {
            const std::string_view line = views.lines[i];
            if (!views.endsWithCrLf[i]) {
                flush();
                output.write(line);
                output.write("\r\n");
                continue;
            }
            if (pendingBytes != 0 && pending + pendingBytes != line.data()) {
                flush();
            }
            if (pendingBytes == 0) {
                pending = line.data();
            }
            pendingBytes += line.size() + 2;
            if (pendingBytes >= copyPieceBytes) {
                flush();
            }
        }
    }

    void flush() {
        if (pendingBytes != 0) {
            output.write(std::string_view(pending, pendingBytes));
            pendingBytes = 0;
        }
    }

private:
    static constexpr std::size_t copyPieceBytes = 1024 * 1024;

    OutputFile& output;
    const LineViews& views;
    const char* pending = nullptr;
    std::size_t pendingBytes = 0;
};

/// Ends the run with the failure of the listing's last write or rename.
[[noreturn]] void abortWriteFailed(RunContext& context, const std::string& listingPath,
                                   int errorNumber) {
    context.failureDetail = context.platform.fileSystem.hostPath(listingPath) + ": " +
                            std::generic_category().message(errorNumber);
    abortWith(context, ErrorKind::ListingWriteFailed);
}

/// Puts the collected entries at the end of the old listing, where an update without a reorder
/// leaves them, so that none is lost when the listing cannot be rewritten.
void appendUnsorted(RunContext& context, const std::string& listingPath,
                    std::string_view appendedEntries) {
    std::unique_ptr<OutputFile> listing = context.platform.fileSystem.openAppend(listingPath);
    if (!listing) {
        abortWith(context, ErrorKind::ListingAppendFailed);
    }
    listing->write(appendedEntries);
    if (!listing->commit()) {
        abortWriteFailed(context, listingPath, listing->errorNumber());
    }
}

} // namespace

std::vector<std::string> listingLines(std::string_view text) {
    const std::vector<std::string_view> views = listingLineViews(text).lines;
    return std::vector<std::string>(views.begin(), views.end());
}

std::string reorderedEntries(std::span<const std::string> lines,
                             std::span<const std::string> dirNames) {
    std::string entries;
    forEachReorderedEntry(lines, dirNames, [&](std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) {
            entries += lines[i];
            entries += "\r\n";
        }
    });
    return entries;
}

void reorderListing(RunContext& context, std::string_view appendedEntries) {
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    context.listing.reset();
    context.dirFile.reset();
    std::unique_ptr<OutputFile> staging =
        fileSystem.createReplacing(listingPath, listingStagingPath(context));
    if (!staging) {
        appendUnsorted(context, listingPath, appendedEntries);
        abortWith(context, ErrorKind::TemporaryFileFailed);
    }
    showSortAction(context);
    const std::unique_ptr<FileBytes> oldListing = fileSystem.readWholeFile(listingPath);
    context.dirFile = fileSystem.openRecordFile(dirFilePath(context), FileEntryRecord::size);
    if (!oldListing || !context.dirFile) {
        // Dropping the staging file first leaves nothing behind but the old listing.
        staging.reset();
        appendUnsorted(context, listingPath, appendedEntries);
        abortWith(context, oldListing ? ErrorKind::DirFileMissing : ErrorKind::TemporaryFileFailed);
    }
    std::vector<std::string> dirNames;
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        // Compared with the names as the entry writer put them into the listing.
        dirNames.push_back(listingFieldText(context.entry.storedName()));
    }
    context.dirFile.reset();

    // The lines stay in the old listing's text and in appendedEntries: only views of them are
    // kept, and the copied lines go from there straight into the new listing.
    LineViews views = listingLineViews(oldListing->bytes());
    // The collected entries are read as lines of their own, so an old listing whose last line
    // lacks its line end cannot swallow the first appended entry line.
    const LineViews appended = listingLineViews(appendedEntries);
    views.lines.insert(views.lines.end(), appended.lines.begin(), appended.lines.end());
    views.endsWithCrLf.insert(views.endsWithCrLf.end(), appended.endsWithCrLf.begin(),
                              appended.endsWithCrLf.end());

    context.listing = std::move(staging);
    writeListingHeader(context);
    {
        LineCopier copier(*context.listing, views);
        forEachReorderedEntry(std::span<const std::string_view>(views.lines), dirNames,
                              [&](std::size_t start, std::size_t end) { copier.copy(start, end); });
    }
    if (!context.listing->commit()) {
        abortWriteFailed(context, listingPath, context.listing->errorNumber());
    }
    context.listing.reset();
}

} // namespace vexlin

// Fuzzes the FILE_ID.DIZ search of archives: the whole input is an archive, read from memory of
// exactly its size by the reader of every row of the table of formats (the ZIP central
// directory and libarchive, libarchive for LHA, the ARJ reader), so AddressSanitizer catches
// any read outside it. It is also written into this process's scratch folder as X.ZIP, X.ARJ,
// X.LHA (the first extension of each row), and each goes through extractDizDescription as a
// listing entry would, reading the file where it lies, with a process runner that starts no
// outside tool; the description must be the one the read from memory found. A ZIP archive is
// also read with its member always decoded by libarchive, at the limit and at a small one, and
// the program's own decoding of plain members must give the same answer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/zip_reader.h"
#include "fuzz_support.h"
#include "listing/diz_extraction.h"
#include "listing/memory_output.h"
#include "listing/stored_description.h"
#include "run/run_context.h"
#include "settings/config_block.h"
#include "text/byte_fields.h"

namespace vexlin {

namespace {

/// The description colour code of every entry: a valid code other than the default "07".
constexpr std::string_view descriptionColor = "14";
/// The work directory under the data path, which is the scratch folder itself.
constexpr std::string_view workDirectory = "VX.$$$";

/// The promises of a search for FILE_ID.DIZ: those of every reader, and a found member or one
/// left to a tool named FILE_ID.DIZ.
void checkSearch(const DizRead& search) {
    checkDizRead(search, dizLimitBytes);
    if (search.outcome == DizOutcome::Found || search.outcome == DizOutcome::NeedsTool) {
        fuzzCheck(isTopLevelDizName(search.memberName), "chose a member of another name");
    }
}

/// Checks that the ZIP search decoding plain members itself answers as the one that leaves every
/// member to libarchive, with the limit of the listing and with one small enough to cut a DIZ.
void checkZipDecodingAgrees(std::span<const std::uint8_t> archive) {
    for (const std::size_t limit : {dizLimitBytes, std::size_t{40}}) {
        MemoryBytes ownBytes(archive);
        MemoryBytes libarchiveBytes(archive);
        const DizRead own = readZipDiz(ownBytes, limit);
        const DizRead libarchive = readZipDizThroughLibarchive(libarchiveBytes, limit);
        fuzzCheck(own.outcome == libarchive.outcome && own.bytes == libarchive.bytes &&
                      own.memberName == libarchive.memberName,
                  "the ZIP member decoded in the program differs from libarchive's reading");
    }
}

/// Writes the description of an entry whose archive is X.<extension> through the program's
/// path and checks it against the text the in-process reader found, if any.
void extractAsEntry(FuzzPlatform& platform, const std::string& root, std::string_view extension,
                    ArchiveKind kind, const std::optional<std::string>& found) {
    ConfigBlock config;
    config.setColorCode(ColorItem::Description, descriptionColor);
    RunContext context(platform.platform(), config);
    // The data path and the area's file path are both the scratch folder itself.
    setShortStringAt(context.entry.bytes, 0, 12, "X       ." + std::string(extension));
    setShortStringAt(context.entry.bytes, 13, 60, "Stored description");
    // No EXTENDED.DAT record, so the stored description needs no open EXTENDED.DAT.
    for (std::size_t i = 131; i < 135; ++i) {
        context.entry.bytes[i] = 0xFF;
    }
    fuzzCheck(descriptionArchive(context.entry) == kind, "descriptionArchive");
    MemoryOutput memory;
    extractDizDescription(context, context.entry, kind, memory);

    const std::string expected =
        found ? dizDescriptionText(*found, descriptionColor)
              : storedDescriptionText(context.entry, nullptr, descriptionColor);
    fuzzCheck(memory.contents() == expected, "the entry's description differs from the search");
    std::error_code error;
    fuzzCheck(std::filesystem::is_empty(root + "/" + std::string(workDirectory), error) && !error,
              "the work directory is not empty after an extraction");
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    static const std::string root = scratchFolder();
    static RootedFileSystem fileSystem(root);
    FuzzPlatform platform(fileSystem);
    const std::string_view archive(reinterpret_cast<const char*>(data), size);

    resetFolder(root, {workDirectory});
    // A heap copy of exactly the archive's size, so that a read past its end is caught.
    const std::vector<std::uint8_t> copy(data, data + size);
    for (const ArchiveFormat& format : archiveFormats()) {
        const std::string_view extension = format.extensions.front();
        fuzzCheck(writeHostFile(root + "/X." + std::string(extension), archive),
                  "cannot write the archive");
        MemoryBytes bytes{std::span<const std::uint8_t>(copy)};
        DizRead search = format.readDiz(bytes, dizLimitBytes);
        checkSearch(search);
        if (format.kind == ArchiveKind::Zip) {
            checkZipDecodingAgrees(copy);
        }
        extractAsEntry(platform, root, extension, format.kind,
                       search.outcome == DizOutcome::Found
                           ? std::optional<std::string>(std::move(search.bytes))
                           : std::nullopt);
    }
    return 0;
}

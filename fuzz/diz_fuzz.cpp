// Fuzzes the FILE_ID.DIZ search of archives: the whole input is an archive, written into this
// process's scratch folder as X.ZIP, X.LZH and X.ARJ. Each is read in-process (libarchive for
// ZIP and LHA, the ARJ reader for ARJ), and each goes through extractDizDescription as a
// listing entry would, with a process runner that starts no outside tool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "archive/archive_search.h"
#include "archive/arj_reader.h"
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

/// The promises of a search result: data only when found, and found members named FILE_ID.DIZ.
void checkSearch(const DizSearch& search) {
    switch (search.status) {
    case DizSearchStatus::Found:
        fuzzCheck(search.data.size() <= dizLimitBytes, "more FILE_ID.DIZ data than the limit");
        fuzzCheck(isTopLevelDizName(search.memberName), "found a member of another name");
        break;
    case DizSearchStatus::NeedsTool:
        fuzzCheck(isTopLevelDizName(search.memberName), "a tool is asked for another member");
        fuzzCheck(search.data.empty(), "data without a found member");
        break;
    case DizSearchStatus::NotFound:
    case DizSearchStatus::Damaged:
        fuzzCheck(search.data.empty(), "data without a found member");
        break;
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
    extractDizDescription(context, kind, memory);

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
    for (const char* name : {"/X.ZIP", "/X.LZH", "/X.ARJ"}) {
        fuzzCheck(writeHostFile(root + name, archive), "cannot write the archive");
    }

    const DizSearch zip =
        searchReadableArchive(root + "/X.ZIP", ReadableFormat::Zip, dizLimitBytes);
    checkSearch(zip);
    const DizSearch lha =
        searchReadableArchive(root + "/X.LZH", ReadableFormat::Lha, dizLimitBytes);
    checkSearch(lha);
    std::optional<std::string> arjText;
    {
        const std::unique_ptr<RecordFile> arjFile =
            platform.fileSystem.openRecordFile("X.ARJ", 1).valueOr(nullptr);
        fuzzCheck(arjFile != nullptr, "cannot open X.ARJ");
        RecordFileArjSource source(*arjFile);
        ArjMemberRead arj = readArjMember(source, isTopLevelDizName, dizLimitBytes);
        fuzzCheck(arj.data.size() <= dizLimitBytes, "more FILE_ID.DIZ data than the limit");
        fuzzCheck(arj.status == ArjReadStatus::Found || arj.data.empty(),
                  "data without a found member");
        if (arj.status == ArjReadStatus::Found) {
            fuzzCheck(isTopLevelDizName(arj.memberName), "found a member of another name");
            arjText = std::move(arj.data);
        }
    }
    const auto foundText = [](const DizSearch& search) {
        return search.status == DizSearchStatus::Found ? std::optional<std::string>(search.data)
                                                       : std::nullopt;
    };

    extractAsEntry(platform, root, "ZIP", ArchiveKind::Zip, foundText(zip));
    extractAsEntry(platform, root, "LZH", ArchiveKind::Lha, foundText(lha));
    extractAsEntry(platform, root, "ARJ", ArchiveKind::Arj, arjText);
    return 0;
}

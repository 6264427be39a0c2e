#include "support/bbs_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "support/fixture_failure.h"
#include "support/memory_file_system.h"
#include "support/temp_dir.h"

namespace vexlin {

namespace fixtureBytes {

void putBytes(std::string& record, std::size_t offset, std::string_view bytes) {
    if (offset > record.size() || bytes.size() > record.size() - offset) {
        reportFixtureFailure("fixture write of " + std::to_string(bytes.size()) +
                             " bytes at offset " + std::to_string(offset) + " leaves the " +
                             std::to_string(record.size()) + "-byte record");
        return;
    }
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

void putShortString(std::string& record, std::size_t offset, std::size_t maxChars,
                    std::string_view text) {
    if (text.size() > maxChars) {
        reportFixtureFailure("fixture text \"" + std::string(text) +
                             "\" is longer than its field's " + std::to_string(maxChars) +
                             " characters (offset " + std::to_string(offset) + ")");
        return;
    }
    std::string field(maxChars + 1, '\0');
    field[0] = static_cast<char>(text.size());
    std::copy(text.begin(), text.end(), field.begin() + 1);
    putBytes(record, offset, field);
}

void putLittleEndian(std::string& record, std::size_t offset, std::uint32_t value,
                     std::size_t widthBytes) {
    std::string bytes(widthBytes, '\0');
    for (std::size_t i = 0; i < widthBytes; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
    putBytes(record, offset, bytes);
}

} // namespace fixtureBytes

std::string paddedDosName(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    std::string base(fileName.substr(0, dot));
    std::string extension(dot == std::string_view::npos ? std::string_view()
                                                        : fileName.substr(dot + 1));
    base.resize(std::max<std::size_t>(base.size(), 8), ' ');
    extension.resize(std::max<std::size_t>(extension.size(), 3), ' ');
    return base + "." + extension;
}

// The program's record types are only the destination of the bytes: nothing of their reading
// code is used to produce them.
template <typename Record> static Record toRecord(const std::string& bytes) {
    static_assert(sizeof(Record{}.bytes) == Record::size);
    Record record;
    if (bytes.size() != Record::size) {
        reportFixtureFailure("fixture record of " + std::to_string(bytes.size()) +
                             " bytes, expected " + std::to_string(Record::size));
        return record;
    }
    std::memcpy(record.bytes.data(), bytes.data(), Record::size);
    return record;
}

BbsSystemRecord SystemBytes::record() const {
    return toRecord<BbsSystemRecord>(bytes());
}

FileAreaRecord AreaBytes::record() const {
    return toRecord<FileAreaRecord>(bytes());
}

FileEntryRecord EntryBytes::record() const {
    return toRecord<FileEntryRecord>(bytes());
}

ExtendedBytes& ExtendedBytes::lines(std::initializer_list<std::string_view> texts) {
    if (texts.size() > 4) {
        reportFixtureFailure("an extended record holds 4 lines, not " +
                             std::to_string(texts.size()));
    }
    std::size_t index = 0;
    for (const std::string_view text : texts) {
        if (index < 4) {
            line(index, text);
        }
        ++index;
    }
    return *this;
}

ExtendedDescRecord ExtendedBytes::record() const {
    return toRecord<ExtendedDescRecord>(bytes());
}

namespace {
constexpr const char* dataDirName = "DATA";
constexpr const char* listingDirName = "LISTS";
constexpr const char* archiverDirName = "ARCS";
} // namespace

BbsTree::BbsTree(std::string root, BbsPathStyle style)
    : rootDir(std::move(root)), pathStyle(style) {
    while (rootDir.size() > 1 && rootDir.back() == '/') {
        rootDir.pop_back();
    }
    if (pathStyle == BbsPathStyle::HostAbsolute && rootDir.size() + 7 > 40) {
        reportFixtureFailure("the root " + rootDir +
                             " is too long for the 40-character paths of RENEGADE.DAT; use a "
                             "shorter TMPDIR or BbsPathStyle::DosRelative");
    }
    systemRecord.dataPath(recordPath(dataDirName))
        .listingPath(recordPath(listingDirName))
        .archiverPath(recordPath(archiverDirName));
}

std::string BbsTree::recordPath(const std::string& relativeDir) const {
    if (pathStyle == BbsPathStyle::HostAbsolute) {
        return rootDir + "/" + relativeDir + "/";
    }
    std::string path = relativeDir;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path + "\\";
}

std::string BbsTree::listingFile(std::string_view name) const {
    return listingDir() + "/" + std::string(name);
}

int BbsTree::addArea(std::string_view name, std::string_view dirBase, bool dirInFilePath,
                     std::string fileDir) {
    const int number = static_cast<int>(areas.size()) + 1;
    if (fileDir.empty()) {
        fileDir = "AREA" + std::to_string(number);
    }
    Area area;
    area.record.name(name)
        .dirBase(dirBase)
        .filePath(recordPath(fileDir))
        .flags(dirInFilePath ? AreaBytes::dirInFilePathFlag : 0);
    area.dirBase = std::string(dirBase);
    area.fileDir = fileDir;
    areas.push_back(std::move(area));
    return number;
}

std::size_t BbsTree::areaIndex(int number) const {
    if (number < 1 || static_cast<std::size_t>(number) > areas.size()) {
        reportFixtureFailure("the fixture BBS has no area " + std::to_string(number));
        return areas.size();
    }
    return static_cast<std::size_t>(number) - 1;
}

BbsTree::Area& BbsTree::areaAt(int number) {
    const std::size_t index = areaIndex(number);
    return index < areas.size() ? areas[index] : unknownArea;
}

const BbsTree::Area& BbsTree::areaAt(int number) const {
    const std::size_t index = areaIndex(number);
    return index < areas.size() ? areas[index] : unknownArea;
}

AreaBytes& BbsTree::area(int number) {
    return areaAt(number).record;
}

std::string BbsTree::areaFileDir(int number) const {
    return rootDir + "/" + areaAt(number).fileDir;
}

std::string BbsTree::dirFile(int number) const {
    const Area& area = areaAt(number);
    const bool inFilePath = (area.record.flagByte() & AreaBytes::dirInFilePathFlag) != 0;
    return (inFilePath ? areaFileDir(number) : dataDir()) + "/" + area.dirBase + ".DIR";
}

void BbsTree::addEntry(int number, const EntryBytes& entry) {
    addDirBytes(number, entry.bytes());
}

void BbsTree::addDirBytes(int number, std::string_view bytes) {
    areaAt(number).dirBytes += bytes;
}

std::int32_t BbsTree::addExtended(const ExtendedBytes& record) {
    const auto number = static_cast<std::int32_t>(extendedRecords.size() / ExtendedBytes::size);
    extendedRecords += record.bytes();
    return number;
}

void BbsTree::addAreaFile(int number, std::string name, std::string bytes) {
    areaAt(number).files.emplace_back(std::move(name), std::move(bytes));
}

std::map<std::string, std::string> BbsTree::contents() const {
    std::map<std::string, std::string> files;
    files["RENEGADE.DAT"] = systemRecord.bytes();
    std::string areaRecords;
    for (const Area& area : areas) {
        areaRecords += area.record.bytes();
    }
    files[std::string(dataDirName) + "/FBASES.DAT"] = areaRecords;
    files[std::string(dataDirName) + "/EXTENDED.DAT"] = extendedRecords;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const Area& area = areas[i];
        const std::string dirPath = dirFile(static_cast<int>(i) + 1);
        files[dirPath.substr(rootDir.size() + 1)] = area.dirBytes;
        for (const auto& [name, bytes] : area.files) {
            files[area.fileDir + "/" + name] = bytes;
        }
    }
    return files;
}

std::vector<std::string> BbsTree::directories() const {
    std::vector<std::string> dirs = {rootDir, dataDir(), listingDir(), archiverDir()};
    for (std::size_t i = 0; i < areas.size(); ++i) {
        dirs.push_back(areaFileDir(static_cast<int>(i) + 1));
    }
    return dirs;
}

bool BbsTree::write() const {
    std::error_code error;
    for (const std::string& dir : directories()) {
        std::filesystem::create_directories(dir, error);
        if (error) {
            reportFixtureFailure("cannot create " + dir + ": " + error.message());
            return false;
        }
    }
    for (const auto& [relativePath, bytes] : contents()) {
        const std::string path = rootDir + "/" + relativePath;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            reportFixtureFailure("cannot write " + path);
            return false;
        }
    }
    return true;
}

bool BbsTree::write(MemoryFileSystem& files) const {
    const int failuresBefore = fixtureFailureCount();
    for (const std::string& dir : directories()) {
        files.makeDirectories(dir);
    }
    for (const auto& [relativePath, bytes] : contents()) {
        files.writeFile(rootDir + "/" + relativePath, bytes);
    }
    return fixtureFailureCount() == failuresBefore;
}

std::map<std::string, std::string> BbsTree::snapshot(const MemoryFileSystem& files) const {
    std::map<std::string, std::string> snapshotFiles;
    for (const auto& entry : contents()) {
        if (std::optional<std::string> bytes = files.tryContents(rootDir + "/" + entry.first)) {
            snapshotFiles[entry.first] = std::move(*bytes);
        }
    }
    return snapshotFiles;
}

std::map<std::string, std::string> BbsTree::snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : contents()) {
        if (std::optional<std::string> bytes = tryReadFile(rootDir + "/" + entry.first)) {
            files[entry.first] = std::move(*bytes);
        }
    }
    return files;
}

} // namespace vexlin

#ifndef VEXLIN_FUZZ_FUZZ_SUPPORT_H
#define VEXLIN_FUZZ_FUZZ_SUPPORT_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_search.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"
#include "support/fakes.h"

namespace vexlin {

/// Ends the fuzz run with a crash report (libFuzzer keeps the input) when condition is false.
void fuzzCheck(bool condition, const char* what);

/// Hands out the bytes of a fuzz input from the front, as fields of a given width; past the end
/// every field reads as zeros and every span as empty.
class FuzzBytes {
public:
    /// A reader at the start of the input, which must outlive the reader.
    FuzzBytes(const std::uint8_t* data, std::size_t size)
        : bytes(reinterpret_cast<const char*>(data), size) {}

    /// The next byte.
    std::uint8_t takeByte() { return takeInteger<std::uint8_t>(); }

    /// The next sizeof(T) bytes as a little-endian integer of type T.
    template <typename T> T takeInteger() {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::uint64_t byte =
                position < bytes.size() ? static_cast<unsigned char>(bytes[position++]) : 0u;
            value |= byte << (8 * i);
        }
        T result{};
        std::memcpy(&result, &value, sizeof result);
        return result;
    }

    /// The next count bytes, fewer when the input ends first.
    std::string_view take(std::size_t count) {
        const std::string_view part = bytes.substr(position, count);
        position += part.size();
        return part;
    }

    /// Everything not taken yet.
    std::string_view rest() { return take(bytes.size()); }

    /// The number of bytes not taken yet.
    std::size_t remaining() const { return bytes.size() - position; }

private:
    std::string_view bytes;
    std::size_t position = 0;
};

/// The POSIX file system confined to one folder: relative DOS paths count from root, and a
/// path that is absolute or has a ".." component is refused (opens nothing, names nothing), so
/// paths taken from fuzzed records can never reach files outside the folder.
class RootedFileSystem final : public FileSystem {
    /// What a path outside the folder gives.
    static constexpr SystemError refused{EACCES};

public:
    /// root is an absolute host path of an existing folder.
    explicit RootedFileSystem(std::string rootHostPath) : root(std::move(rootHostPath)) {}

    std::string currentDirectory() override { return root; }
    std::string hostPath(std::string_view dosPath) override;
    Result<std::unique_ptr<RecordFile>> openRecordFile(std::string_view dosPath,
                                                       std::size_t recordSize) override;
    Result<std::string> readFile(std::string_view dosPath, std::size_t limitBytes) override;
    Result<std::string> readFileThroughLinks(std::string_view dosPath,
                                             std::size_t limitBytes) override;
    Result<std::unique_ptr<FileBytes>> readWholeFile(std::string_view dosPath) override;
    Result<std::unique_ptr<FileView>> viewWholeFile(std::string_view dosPath) override;
    Result<std::unique_ptr<OutputFile>> createReplacing(std::string_view targetPath,
                                                        std::string_view stagingPath) override;
    Result<void> writeScratchFile(std::string_view dosPath, std::string_view bytes) override;
    Result<std::unique_ptr<TemporaryLink>>
    makeTemporaryLink(std::string_view linkPath, std::string_view targetHostPath) override;
    Result<std::unique_ptr<OutputFile>> openAppend(std::string_view dosPath) override;
    Result<void> truncateFile(std::string_view dosPath, std::uint64_t sizeBytes) override;
    Result<FileIdentity> fileIdentity(std::string_view dosPath) override;
    /// None: a fuzzed run keeps nothing outside its folder.
    std::string cacheDirectory() override { return {}; }
    Result<CalendarDate> modificationDate(std::string_view dosPath) override;
    Result<void> makeDirectory(std::string_view dosPath) override;
    Result<void> removeDirectory(std::string_view dosPath) override;
    Result<void> removeFile(std::string_view dosPath) override;
    OwnDirectoryRemoval removeOwnDirectory(std::string_view dosPath,
                                           std::span<const std::string_view> entryNames) override;
    Result<std::unique_ptr<Temporary>> registerTemporary(std::string_view dosPath,
                                                         TemporaryKind kind) override;
    void removeTemporaries() override { posix.removeTemporaries(); }
    bool isDirectory(std::string_view dosPath) override;
    Result<std::unique_ptr<DirectoryLock>> lockDirectory(std::string_view dosPath) override;

    /// The DOS path under root that dosPath names, or none when it is refused.
    std::optional<std::string> confined(std::string_view dosPath) const;

private:
    std::string root;
    PosixFileSystem posix;
};

/// Checks what every reader of FILE_ID.DIZ promises of its answer: bytes only when Found and no
/// more than limitBytes of them, a reason exactly when Damaged.
void checkDizRead(const DizRead& read, std::size_t limitBytes);

/// A folder of its own for this process under $TMPDIR (or /tmp), made on first use and removed
/// when the process ends normally. Parallel fuzzing processes each get their own.
const std::string& scratchFolder();

/// Empties folder (keeping it), then makes each of the given subfolders in it.
void resetFolder(const std::string& folder, std::initializer_list<std::string_view> subfolders);

/// Writes bytes to the host path exactly; false when the file cannot be written.
bool writeHostFile(const std::string& hostPath, std::string_view bytes);

/// The fakes of the tests around a rooted file system, as the fuzz targets use them: a keyboard
/// at its end, every outside tool missing (NotStarted) and every store of the program file
/// refused. The fakes keep what they were asked, so each input makes its own.
class FuzzPlatform {
public:
    /// Fakes around rootedFileSystem, which must outlive this object.
    explicit FuzzPlatform(RootedFileSystem& rootedFileSystem);
    FuzzPlatform(const FuzzPlatform&) = delete;
    FuzzPlatform& operator=(const FuzzPlatform&) = delete;

    /// The services as one set of references.
    Platform& platform() { return fakes.platform(); }

    RootedFileSystem& fileSystem;
    FakePlatform fakes;
};

} // namespace vexlin

#endif

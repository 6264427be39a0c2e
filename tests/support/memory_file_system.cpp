#include "support/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "platform/posix/posix_clock.h"
#include "support/fixture_failure.h"
#include "text/ascii_case.h"

namespace vexlin {

struct MemoryFileSystem::Node {
    Kind kind = Kind::File;
    /// A file's bytes.
    std::string bytes;
    /// Where a link leads, as it was given.
    std::string target;
    /// A directory's entries by name, in byte order (std::string compares bytes unsigned).
    std::map<std::string, std::shared_ptr<Node>> entries;
    std::uint64_t inode = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
};

namespace {

/// The most symbolic links followed in one lookup, as on Linux; a longer chain is a loop.
constexpr int maxLinkHops = 40;

/// The longest name of one component, as on Linux (NAME_MAX).
constexpr std::size_t nameMax = 255;

/// The device number every identity carries.
constexpr std::uint64_t memoryDevice = 1;

bool isDosSeparator(char character) {
    return character == '\\' || character == '/';
}

bool isDot(std::string_view name) {
    return name == "." || name == "..";
}

/// The components of path between the separators that isSeparator picks, empty ones (from
/// runs of separators) left out.
template <typename Separator>
std::vector<std::string_view> componentsOf(std::string_view path, Separator isSeparator) {
    std::vector<std::string_view> components;
    std::size_t position = 0;
    while (position < path.size()) {
        while (position < path.size() && isSeparator(path[position])) {
            ++position;
        }
        std::size_t end = position;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        if (end > position) {
            components.push_back(path.substr(position, end - position));
        }
        position = end;
    }
    return components;
}

std::vector<std::string_view> hostComponents(std::string_view hostPath) {
    return componentsOf(hostPath, [](char character) { return character == '/'; });
}

/// name in directory: directory, "/" unless it ends in one, and name; name alone for the empty
/// directory.
std::string joined(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

/// hostPath without the slashes at its end (the root stays "/").
std::string_view withoutTrailingSlashes(std::string_view hostPath) {
    while (hostPath.size() > 1 && hostPath.back() == '/') {
        hostPath.remove_suffix(1);
    }
    return hostPath;
}

/// The folder part of a host path: "" for a name alone, "/" for a name in the root.
std::string parentOf(std::string_view hostPath) {
    hostPath = withoutTrailingSlashes(hostPath);
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : std::string(hostPath.substr(0, slash));
}

/// The last component of a host path ("" for the root).
std::string lastComponentOf(std::string_view hostPath) {
    hostPath = withoutTrailingSlashes(hostPath);
    const std::size_t slash = hostPath.rfind('/');
    return std::string(slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1));
}

/// Seconds of a stamp in nanoseconds, rounded down.
std::int64_t secondsOf(std::int64_t nanoseconds) {
    constexpr std::int64_t perSecond = 1000000000;
    return nanoseconds >= 0 ? nanoseconds / perSecond
                            : -((-nanoseconds + perSecond - 1) / perSecond);
}

/// The bytes of a file copied out whole.
class CopiedBytes final : public FileBytes {
public:
    explicit CopiedBytes(std::string copied) : held(std::move(copied)) {}
    std::string_view bytes() const override { return held; }

private:
    std::string held;
};

/// The lock of one process alone: there is nothing to wait for.
class MemoryDirectoryLock final : public DirectoryLock {};

} // namespace

/// A copy of a file's bytes at the open, with the file and its change stamp then.
class MemoryFileView final : public FileView {
public:
    MemoryFileView(const MemoryFileSystem& owner, std::shared_ptr<MemoryFileSystem::Node> viewed)
        : fileSystem(owner), file(std::move(viewed)), held(file->bytes),
          changeStamp(file->changedNanoseconds) {}
    std::string_view bytes() const override { return held; }
    bool unchangedSinceOpen() const override { return file->changedNanoseconds == changeStamp; }

    /// The file system it belongs to.
    const MemoryFileSystem& fileSystem;
    /// The file viewed.
    std::shared_ptr<MemoryFileSystem::Node> file;

private:
    std::string held;
    std::int64_t changeStamp = 0;
};

/// A record file on the file it opened, under the rules of the POSIX one: its records are
/// those of the size at open, and a record the file no longer holds whole ends the file there.
class MemoryRecordFile final : public RecordFile {
public:
    MemoryRecordFile(std::shared_ptr<MemoryFileSystem::Node> openedFile, std::size_t recordSize)
        : file(std::move(openedFile)), recordBytes(recordSize), sizeBytes(file->bytes.size()) {}

    std::size_t readNext(std::span<std::uint8_t> buffer) override {
        const std::size_t wanted = bytesAtOpen(buffer.size());
        if (wanted == 0) {
            std::fill(buffer.begin(), buffer.end(), 0);
            return 0;
        }
        if (!holds(wanted)) {
            return 0;
        }
        // A record that was short at open and has been completed since is taken whole.
        const std::size_t got = std::min<std::size_t>(
            buffer.size(), file->bytes.size() - static_cast<std::size_t>(position));
        const auto from = file->bytes.begin() + static_cast<std::ptrdiff_t>(position);
        std::transform(from, from + static_cast<std::ptrdiff_t>(got), buffer.begin(),
                       [](char byte) { return static_cast<std::uint8_t>(byte); });
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
        position += got;
        return got;
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset >= file->bytes.size()) {
            return 0;
        }
        const auto start = static_cast<std::size_t>(offset);
        const std::size_t got = std::min(buffer.size(), file->bytes.size() - start);
        const auto from = file->bytes.begin() + static_cast<std::ptrdiff_t>(start);
        std::transform(from, from + static_cast<std::ptrdiff_t>(got), buffer.begin(),
                       [](char byte) { return static_cast<std::uint8_t>(byte); });
        return got;
    }

    bool seekRecord(std::int64_t index) override {
        if (index < 0 || static_cast<std::uint64_t>(index) >= sizeBytes / recordBytes) {
            return false;
        }
        position = static_cast<std::uint64_t>(index) * recordBytes;
        return true;
    }

    bool atEnd() override {
        const std::size_t wanted = bytesAtOpen(static_cast<std::size_t>(recordBytes));
        return wanted == 0 || !holds(wanted);
    }

    std::int64_t wholeRecordCount() override {
        return static_cast<std::int64_t>(sizeBytes / recordBytes);
    }

private:
    /// The bytes of a record of recordSize at the current position that the file held at open
    /// (or up to where it was last found to end).
    std::size_t bytesAtOpen(std::size_t recordSize) const {
        if (position >= sizeBytes) {
            return 0;
        }
        return static_cast<std::size_t>(std::min<std::uint64_t>(recordSize, sizeBytes - position));
    }

    /// True when the file holds wanted bytes from the current position; otherwise it ends here.
    bool holds(std::size_t wanted) {
        if (file->bytes.size() < position + wanted) {
            sizeBytes = position;
            return false;
        }
        return true;
    }

    std::shared_ptr<MemoryFileSystem::Node> file;
    std::uint64_t recordBytes = 1;
    std::uint64_t sizeBytes = 0;
    std::uint64_t position = 0;
};

/// An output file writing into a file of the disk; remembers the first failure.
class MemoryFileOutput : public OutputFile {
public:
    void write(std::string_view bytes) override {
        if (firstError != 0) {
            return;
        }
        if (fileSystem.writeFailure != 0) {
            firstError = fileSystem.writeFailure;
            return;
        }
        file->bytes += bytes;
        fileSystem.touch(*file);
    }

    void appendFrom(const FileBytes& source, std::size_t offset, std::size_t lengthBytes) override {
        const auto* view = dynamic_cast<const MemoryFileView*>(&source);
        if (view == nullptr || &view->fileSystem != &fileSystem || fileSystem.copyRefusal != 0 ||
            firstError != 0) {
            write(source.bytes().substr(offset, lengthBytes));
            return;
        }
        if (fileSystem.copyHook) {
            fileSystem.copyHook();
        }
        // The file's bytes as they are now, as the system copies them; those it no longer has
        // come from the view.
        const std::string& now = view->file->bytes;
        const std::size_t copied =
            offset < now.size() ? std::min(lengthBytes, now.size() - offset) : 0;
        const std::string taken = now.substr(std::min(offset, now.size()), copied);
        write(taken);
        if (firstError == 0) {
            fileSystem.copiedBytes += copied;
        }
        write(source.bytes().substr(offset + copied, lengthBytes - copied));
    }

protected:
    /// A file of the disk, shared with its directory entry.
    using NodePointer = std::shared_ptr<MemoryFileSystem::Node>;

    MemoryFileOutput(MemoryFileSystem& owner, NodePointer written)
        : fileSystem(owner), file(std::move(written)) {}

    /// The result of what was done so far.
    Result<void> outcome() const {
        return firstError == 0 ? Result<void>() : Result<void>(SystemError{firstError});
    }

    /// Takes the file system's commit failure as the first failure, unless there is one.
    void finishWrites() {
        if (firstError == 0) {
            firstError = fileSystem.commitFailure;
        }
    }

    MemoryFileSystem& fileSystem;
    NodePointer file;
    int firstError = 0;
    bool finished = false;
};

namespace {

/// An existing file extended at its end; what was written stays however it ends.
class MemoryAppendingFile final : public MemoryFileOutput {
public:
    MemoryAppendingFile(MemoryFileSystem& owner, NodePointer written)
        : MemoryFileOutput(owner, std::move(written)) {}

    Result<void> commit() override {
        if (!finished) {
            finished = true;
            finishWrites();
        }
        return outcome();
    }
};

} // namespace

/// A staging file renamed over its target by commit(); dropped or failed, it goes.
class MemoryReplacingFile final : public MemoryFileOutput {
public:
    MemoryReplacingFile(MemoryFileSystem& owner, std::shared_ptr<MemoryFileSystem::Node> staging,
                        std::shared_ptr<MemoryFileSystem::Node> stagingFolder,
                        std::string stagingName, std::string targetHostPath)
        : MemoryFileOutput(owner, std::move(staging)), folder(std::move(stagingFolder)),
          name(std::move(stagingName)), target(std::move(targetHostPath)) {}
    ~MemoryReplacingFile() override {
        if (!finished) {
            removeStaging();
        }
    }
    MemoryReplacingFile(const MemoryReplacingFile&) = delete;
    MemoryReplacingFile& operator=(const MemoryReplacingFile&) = delete;

    Result<void> commit() override {
        if (finished) {
            return outcome();
        }
        finished = true;
        finishWrites();
        if (firstError == 0) {
            rename();
        }
        if (firstError != 0) {
            removeStaging();
        }
        return outcome();
    }

private:
    /// Puts the staging file at the target's name, as rename does.
    void rename() {
        const MemoryFileSystem::Place place = fileSystem.placeOf(target);
        if (place.error != 0) {
            firstError = place.error;
            return;
        }
        if (place.name.empty() || isDot(place.name)) {
            firstError = EISDIR;
            return;
        }
        std::shared_ptr<MemoryFileSystem::Node>& entry = place.folder->entries[place.name];
        if (entry && entry->kind == MemoryFileSystem::Kind::Directory) {
            firstError = EISDIR;
            return;
        }
        if (entry == file) {
            return;
        }
        entry = file;
        removeStaging();
        fileSystem.noteChange(*file);
        fileSystem.touch(*place.folder);
    }

    /// Removes the staging file's name, while it is still this file's.
    void removeStaging() {
        const auto found = folder->entries.find(name);
        if (found != folder->entries.end() && found->second == file) {
            folder->entries.erase(found);
            fileSystem.touch(*folder);
        }
    }

    std::shared_ptr<MemoryFileSystem::Node> folder;
    std::string name;
    std::string target;
};

/// A link removed with the object, while the name is still this link's.
class MemoryTemporaryLink final : public TemporaryLink {
public:
    MemoryTemporaryLink(std::shared_ptr<MemoryFileSystem::Node> linkFolder, std::string linkName,
                        std::shared_ptr<MemoryFileSystem::Node> madeLink)
        : folder(std::move(linkFolder)), name(std::move(linkName)), link(std::move(madeLink)) {}
    ~MemoryTemporaryLink() override {
        const auto found = folder->entries.find(name);
        if (found != folder->entries.end() && found->second == link) {
            folder->entries.erase(found);
        }
    }
    MemoryTemporaryLink(const MemoryTemporaryLink&) = delete;
    MemoryTemporaryLink& operator=(const MemoryTemporaryLink&) = delete;

private:
    std::shared_ptr<MemoryFileSystem::Node> folder;
    std::string name;
    std::shared_ptr<MemoryFileSystem::Node> link;
};

/// A temporary registered with a memory disk; it leaves the disk's registry when it is removed
/// or kept, and at its end, when it removes what it still names.
class MemoryTemporary final : public Temporary {
public:
    MemoryTemporary(MemoryFileSystem& disk, std::string registeredPath, TemporaryKind kind)
        : files(&disk), path(std::move(registeredPath)), what(kind) {
        files->temporaries.push_back(this);
    }
    ~MemoryTemporary() override { remove(); }
    MemoryTemporary(const MemoryTemporary&) = delete;
    MemoryTemporary& operator=(const MemoryTemporary&) = delete;

    TemporaryRemoval remove() override {
        if (files == nullptr) {
            return TemporaryRemoval::Absent;
        }
        MemoryFileSystem& disk = *files;
        keep();
        return what == TemporaryKind::File ? removeFileFrom(disk) : removeFolderFrom(disk);
    }
    void keep() override {
        if (files != nullptr) {
            std::erase(files->temporaries, this);
            files = nullptr;
        }
    }

    /// The disk whose registry holds it; null once it left.
    MemoryFileSystem* files = nullptr;
    std::string path;
    TemporaryKind what = TemporaryKind::File;

private:
    /// A file in a registered folder is taken out only while that is a real folder.
    TemporaryRemoval removeFileFrom(MemoryFileSystem& disk) const {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            const std::string_view folder = std::string_view(path).substr(0, slash);
            const bool registered =
                std::any_of(disk.temporaries.begin(), disk.temporaries.end(), [&](auto* other) {
                    return other->what == TemporaryKind::Folder && other->path == folder;
                });
            if (registered) {
                const MemoryFileSystem::Found found = disk.lookup(folder, false);
                if (!found.node) {
                    return found.error == ENOENT ? TemporaryRemoval::Absent
                                                 : TemporaryRemoval::Stays;
                }
                if (found.node->kind != MemoryFileSystem::Kind::Directory) {
                    return TemporaryRemoval::Stays;
                }
            }
        }
        return outcomeOf(disk.removeFile(path));
    }
    /// The files registered directly in the folder go first.
    TemporaryRemoval removeFolderFrom(MemoryFileSystem& disk) const {
        const std::vector<MemoryTemporary*> registered = disk.temporaries;
        for (MemoryTemporary* other : registered) {
            if (other->what == TemporaryKind::File && other->path.size() > path.size() &&
                other->path.starts_with(path + "/") &&
                other->path.find('/', path.size() + 1) == std::string::npos) {
                other->remove();
            }
        }
        return outcomeOf(disk.removeDirectory(path));
    }
    static TemporaryRemoval outcomeOf(const Result<void>& result) {
        if (result) {
            return TemporaryRemoval::Removed;
        }
        return result.error().number == ENOENT ? TemporaryRemoval::Absent : TemporaryRemoval::Stays;
    }
};

MemoryFileSystem::MemoryFileSystem(std::string currentDirectory)
    : root(newNode(Kind::Directory)), startupDirectory(std::move(currentDirectory)) {
    if (startupDirectory.empty() || startupDirectory.front() != '/') {
        reportFixtureFailure("the memory file system's current directory \"" + startupDirectory +
                             "\" is not absolute");
        startupDirectory = "/";
    }
    makeDirectories(startupDirectory);
}

MemoryFileSystem::~MemoryFileSystem() {
    // Temporaries that outlive the disk have nothing left to remove.
    for (MemoryTemporary* temporary : temporaries) {
        temporary->files = nullptr;
    }
}

Result<std::unique_ptr<Temporary>> MemoryFileSystem::registerTemporary(std::string_view dosPath,
                                                                       TemporaryKind kind) {
    if (temporaries.size() >= temporaryCapacity) {
        return SystemError{EMFILE};
    }
    std::string host = hostPath(dosPath);
    if (host.empty()) {
        return SystemError{ENOENT};
    }
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    return std::unique_ptr<Temporary>(std::make_unique<MemoryTemporary>(*this, host, kind));
}

void MemoryFileSystem::removeTemporaries() {
    for (const TemporaryKind kind : {TemporaryKind::File, TemporaryKind::Folder}) {
        const std::vector<MemoryTemporary*> registered = temporaries;
        for (MemoryTemporary* temporary : registered) {
            // A folder's removal may have taken a later file out of the registry already.
            if (temporary->what == kind &&
                std::find(temporaries.begin(), temporaries.end(), temporary) != temporaries.end()) {
                temporary->remove();
            }
        }
    }
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::newNode(Kind kind) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->inode = ++lastInode;
    touch(*node);
    return node;
}

void MemoryFileSystem::touch(Node& node) {
    node.modifiedNanoseconds = nowNanoseconds;
    noteChange(node);
}

void MemoryFileSystem::noteChange(Node& node) {
    node.changedNanoseconds = ++lastChange;
}

MemoryFileSystem::Found MemoryFileSystem::walk(std::vector<std::shared_ptr<Node>>& chain,
                                               std::string_view path, bool followLast,
                                               int& hops) const {
    std::shared_ptr<Node> node = chain.back();
    const std::vector<std::string_view> parts = hostComponents(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (node->kind != Kind::Directory) {
            return {nullptr, ENOTDIR};
        }
        const std::string_view part = parts[i];
        if (part.size() > nameMax) {
            return {nullptr, ENAMETOOLONG};
        }
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (chain.size() > 1) {
                chain.pop_back();
            }
            node = chain.back();
            continue;
        }
        const auto found = chain.back()->entries.find(std::string(part));
        if (found == chain.back()->entries.end()) {
            return {nullptr, ENOENT};
        }
        node = found->second;
        const bool last = i + 1 == parts.size();
        if (node->kind == Kind::Link && (!last || followLast)) {
            if (++hops > maxLinkHops) {
                return {nullptr, ELOOP};
            }
            if (node->target.empty()) {
                return {nullptr, ENOENT};
            }
            // A relative link counts from the directory that holds it; ".." in it leads up from
            // where the link leads, as on the host.
            std::vector<std::shared_ptr<Node>> linkChain =
                node->target.front() == '/' ? std::vector<std::shared_ptr<Node>>{root} : chain;
            const Found through = walk(linkChain, node->target, true, hops);
            if (!through.node) {
                return through;
            }
            node = through.node;
            chain = std::move(linkChain);
        } else if (node->kind == Kind::Directory) {
            chain.push_back(node);
        }
    }
    return {node, 0};
}

MemoryFileSystem::Found MemoryFileSystem::lookup(std::string_view hostPath, bool followLast) const {
    if (hostPath.empty()) {
        return {nullptr, ENOENT};
    }
    std::vector<std::shared_ptr<Node>> chain{root};
    int hops = 0;
    if (hostPath.front() != '/') {
        const Found current = walk(chain, startupDirectory, true, hops);
        if (!current.node || current.node->kind != Kind::Directory) {
            return {nullptr, ENOENT};
        }
        hops = 0;
    }
    // A path that ends in "/" names a directory, through a link too.
    const bool endsWithSlash = hostPath.back() == '/';
    Found found = walk(chain, hostPath, followLast || endsWithSlash, hops);
    if (found.node && endsWithSlash && found.node->kind != Kind::Directory) {
        return {nullptr, ENOTDIR};
    }
    return found;
}

MemoryFileSystem::Place MemoryFileSystem::placeOf(std::string_view hostPath) const {
    if (hostPath.empty()) {
        return {nullptr, {}, ENOENT};
    }
    const std::string leading = parentOf(hostPath);
    Place place{nullptr, lastComponentOf(hostPath), 0};
    const Found folder = lookup(leading.empty() ? std::string_view(".") : leading, true);
    if (!folder.node) {
        place.error = folder.error;
    } else if (folder.node->kind != Kind::Directory) {
        place.error = ENOTDIR;
    } else if (place.name.size() > nameMax) {
        place.error = ENAMETOOLONG;
    } else {
        place.folder = folder.node;
    }
    return place;
}

std::optional<std::string> MemoryFileSystem::linkedFile(std::string hostPath) const {
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        const Found found = lookup(hostPath, false);
        if (!found.node || found.node->kind != Kind::Link) {
            return hostPath;
        }
        if (found.node->target.empty()) {
            return std::nullopt;
        }
        const std::string& target = found.node->target;
        hostPath = target.front() == '/' ? target : joined(parentOf(hostPath), target);
    }
    return std::nullopt;
}

std::string MemoryFileSystem::hostPath(std::string_view dosPath) {
    // The host cuts a name at a NUL byte; the POSIX file system gives such a path a component
    // longer than any name, which every call refuses, and so does this one.
    if (dosPath.find('\0') != std::string_view::npos) {
        return std::string(nameMax + 1, '?');
    }
    if (dosPath.empty()) {
        return {};
    }
    std::string result = isDosSeparator(dosPath.front()) ? "/" : "";
    bool matching = true;
    for (const std::string_view asWritten : componentsOf(dosPath, isDosSeparator)) {
        std::string component(asWritten);
        if (matching && !isDot(component) && !lookup(joined(result, component), false).node) {
            // The first entry in byte order that equals the name ignoring ASCII case.
            const Found folder = lookup(result.empty() ? std::string_view(".") : result, true);
            std::optional<std::string> match;
            if (folder.node && folder.node->kind == Kind::Directory) {
                for (const auto& entry : folder.node->entries) {
                    if (equalsIgnoringCase(entry.first, component)) {
                        match = entry.first;
                        break;
                    }
                }
            }
            if (match) {
                component = std::move(*match);
            } else {
                matching = false;
            }
        }
        result = joined(result, component);
    }
    if (isDosSeparator(dosPath.back()) && result.back() != '/') {
        result += '/';
    }
    return result;
}

std::string MemoryFileSystem::directoryHostPath(std::string_view dosPath) {
    std::string host = hostPath(dosPath);
    return host.empty() ? std::string(".") : host;
}

MemoryFileSystem::Found MemoryFileSystem::regularFile(std::string_view dosPath, bool followLast) {
    const Found found = lookup(hostPath(dosPath), followLast);
    if (!found.node) {
        return found;
    }
    switch (found.node->kind) {
    case Kind::File:
        return found;
    case Kind::Directory:
        return {nullptr, EISDIR};
    case Kind::Link:
        // What an open that follows no link in the last component gives.
        return {nullptr, ELOOP};
    }
    return {nullptr, EINVAL};
}

Result<std::unique_ptr<RecordFile>> MemoryFileSystem::openRecordFile(std::string_view dosPath,
                                                                     std::size_t recordSize) {
    if (recordSize == 0) {
        return SystemError{EINVAL};
    }
    const Found file = regularFile(dosPath, true);
    if (!file.node) {
        return SystemError{file.error};
    }
    ++recordOpenings[hostPath(dosPath)];
    return std::unique_ptr<RecordFile>(std::make_unique<MemoryRecordFile>(file.node, recordSize));
}

Result<std::string> MemoryFileSystem::readFile(std::string_view dosPath, std::size_t limitBytes) {
    const Found file = regularFile(dosPath, false);
    if (!file.node) {
        return SystemError{file.error};
    }
    return file.node->bytes.substr(0, limitBytes);
}

Result<std::string> MemoryFileSystem::readFileThroughLinks(std::string_view dosPath,
                                                           std::size_t limitBytes) {
    const Found file = regularFile(dosPath, true);
    if (!file.node) {
        return SystemError{file.error};
    }
    return file.node->bytes.substr(0, limitBytes);
}

Result<std::unique_ptr<FileBytes>> MemoryFileSystem::readWholeFile(std::string_view dosPath) {
    const Found file = regularFile(dosPath, true);
    if (!file.node) {
        return SystemError{file.error};
    }
    return std::unique_ptr<FileBytes>(std::make_unique<CopiedBytes>(file.node->bytes));
}

Result<std::unique_ptr<FileView>> MemoryFileSystem::viewWholeFile(std::string_view dosPath) {
    const Found file = regularFile(dosPath, true);
    if (!file.node) {
        return SystemError{file.error};
    }
    return std::unique_ptr<FileView>(std::make_unique<MemoryFileView>(*this, file.node));
}

Result<std::unique_ptr<OutputFile>>
MemoryFileSystem::createReplacing(std::string_view targetPath, std::string_view stagingPath) {
    if (targetPath.find('\0') != std::string_view::npos) {
        return SystemError{ENAMETOOLONG};
    }
    std::string target = hostPath(targetPath);
    std::string staging = hostPath(stagingPath);
    // A target that is a link stays one: the file it leads to is replaced, from beside it.
    const std::optional<std::string> linked = linkedFile(target);
    if (!linked) {
        return SystemError{ELOOP};
    }
    if (*linked != target) {
        staging = joined(parentOf(*linked), lastComponentOf(staging));
        target = *linked;
    }
    const Place place = placeOf(staging);
    if (place.error != 0) {
        return SystemError{place.error};
    }
    if (place.name.empty() || isDot(place.name) || staging.back() == '/') {
        return SystemError{EISDIR};
    }
    // A regular file at the staging name is what a killed run left, and goes; anything else
    // there stays and fails the creation.
    const auto standing = place.folder->entries.find(place.name);
    if (standing != place.folder->entries.end()) {
        if (standing->second->kind != Kind::File) {
            return SystemError{EEXIST};
        }
        place.folder->entries.erase(standing);
    }
    std::shared_ptr<Node> file = newNode(Kind::File);
    place.folder->entries[place.name] = file;
    touch(*place.folder);
    return std::unique_ptr<OutputFile>(std::make_unique<MemoryReplacingFile>(
        *this, std::move(file), place.folder, place.name, std::move(target)));
}

Result<void> MemoryFileSystem::writeScratchFile(std::string_view dosPath, std::string_view bytes) {
    const std::string host = hostPath(dosPath);
    const Place place = placeOf(host);
    if (place.error != 0) {
        return SystemError{place.error};
    }
    if (place.name.empty() || isDot(place.name) || host.back() == '/') {
        return SystemError{EISDIR};
    }
    if (place.folder->entries.contains(place.name)) {
        return SystemError{EEXIST};
    }
    if (writeFailure != 0) {
        return SystemError{writeFailure};
    }
    std::shared_ptr<Node> file = newNode(Kind::File);
    file->bytes = bytes;
    place.folder->entries[place.name] = std::move(file);
    touch(*place.folder);
    return {};
}

Result<std::unique_ptr<TemporaryLink>>
MemoryFileSystem::makeTemporaryLink(std::string_view linkPath, std::string_view targetHostPath) {
    if (targetHostPath.find('\0') != std::string_view::npos) {
        return SystemError{ENAMETOOLONG};
    }
    if (targetHostPath.empty()) {
        return SystemError{ENOENT};
    }
    const Place place = placeOf(hostPath(linkPath));
    if (place.error != 0) {
        return SystemError{place.error};
    }
    if (place.name.empty() || isDot(place.name) || place.folder->entries.contains(place.name)) {
        return SystemError{EEXIST};
    }
    std::shared_ptr<Node> link = newNode(Kind::Link);
    link->target = targetHostPath;
    place.folder->entries[place.name] = link;
    touch(*place.folder);
    return std::unique_ptr<TemporaryLink>(
        std::make_unique<MemoryTemporaryLink>(place.folder, place.name, std::move(link)));
}

Result<std::unique_ptr<OutputFile>> MemoryFileSystem::openAppend(std::string_view dosPath) {
    const Found file = regularFile(dosPath, true);
    if (!file.node) {
        return SystemError{file.error};
    }
    return std::unique_ptr<OutputFile>(std::make_unique<MemoryAppendingFile>(*this, file.node));
}

Result<void> MemoryFileSystem::truncateFile(std::string_view dosPath, std::uint64_t sizeBytes) {
    const Found file = regularFile(dosPath, true);
    if (!file.node) {
        return SystemError{file.error};
    }
    file.node->bytes.resize(static_cast<std::size_t>(sizeBytes), '\0');
    touch(*file.node);
    return {};
}

Result<FileIdentity> MemoryFileSystem::fileIdentity(std::string_view dosPath) {
    const Found found = lookup(directoryHostPath(dosPath), true);
    if (!found.node) {
        return SystemError{found.error};
    }
    if (found.node->kind != Kind::File) {
        return SystemError{EISDIR};
    }
    return FileIdentity{memoryDevice, found.node->inode, found.node->bytes.size(),
                        found.node->modifiedNanoseconds, found.node->changedNanoseconds};
}

Result<CalendarDate> MemoryFileSystem::modificationDate(std::string_view dosPath) {
    const Found found = lookup(directoryHostPath(dosPath), true);
    if (!found.node) {
        return SystemError{found.error};
    }
    return localDateOf(static_cast<long long>(secondsOf(found.node->modifiedNanoseconds)));
}

Result<void> MemoryFileSystem::makeDirectory(std::string_view dosPath) {
    const Place place = placeOf(directoryHostPath(dosPath));
    if (place.error != 0) {
        return SystemError{place.error};
    }
    if (place.name.empty() || isDot(place.name) || place.folder->entries.contains(place.name)) {
        return SystemError{EEXIST};
    }
    place.folder->entries[place.name] = newNode(Kind::Directory);
    touch(*place.folder);
    return {};
}

Result<void> MemoryFileSystem::removeDirectory(std::string_view dosPath) {
    const Place place = placeOf(directoryHostPath(dosPath));
    if (place.error != 0) {
        return SystemError{place.error};
    }
    if (place.name.empty() || place.name == "..") {
        return SystemError{ENOTEMPTY};
    }
    if (place.name == ".") {
        return SystemError{EINVAL};
    }
    const auto found = place.folder->entries.find(place.name);
    if (found == place.folder->entries.end()) {
        return SystemError{ENOENT};
    }
    if (found->second->kind != Kind::Directory) {
        return SystemError{ENOTDIR};
    }
    if (!found->second->entries.empty()) {
        return SystemError{ENOTEMPTY};
    }
    place.folder->entries.erase(found);
    touch(*place.folder);
    return {};
}

Result<void> MemoryFileSystem::removeFile(std::string_view dosPath) {
    if (dosPath.find('\0') != std::string_view::npos) {
        return SystemError{ENAMETOOLONG};
    }
    const std::string host = hostPath(dosPath);
    const Found found = lookup(host, false);
    if (!found.node) {
        return SystemError{found.error};
    }
    if (found.node->kind == Kind::Directory) {
        return SystemError{EISDIR};
    }
    const Place place = placeOf(host);
    if (place.error != 0) {
        return SystemError{place.error};
    }
    place.folder->entries.erase(place.name);
    touch(*place.folder);
    return {};
}

OwnDirectoryRemoval
MemoryFileSystem::removeOwnDirectory(std::string_view dosPath,
                                     std::span<const std::string_view> entryNames) {
    if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) {
        return OwnDirectoryRemoval::NotADirectory;
    }
    const std::string host(withoutTrailingSlashes(hostPath(dosPath)));
    // Never through a link at the name.
    const Found found = lookup(host, false);
    if (!found.node) {
        return found.error == ENOENT ? OwnDirectoryRemoval::Absent
                                     : OwnDirectoryRemoval::NotADirectory;
    }
    if (found.node->kind != Kind::Directory) {
        return OwnDirectoryRemoval::NotADirectory;
    }
    std::erase_if(found.node->entries, [&](const auto& entry) {
        return entry.second->kind != Kind::Directory &&
               std::any_of(entryNames.begin(), entryNames.end(), [&](std::string_view wanted) {
                   return equalsIgnoringCase(entry.first, wanted);
               });
    });
    touch(*found.node);
    const Place place = placeOf(host);
    if (!found.node->entries.empty() || place.error != 0 || place.name.empty() ||
        isDot(place.name)) {
        return OwnDirectoryRemoval::NotEmpty;
    }
    place.folder->entries.erase(place.name);
    touch(*place.folder);
    return OwnDirectoryRemoval::Removed;
}

bool MemoryFileSystem::isDirectory(std::string_view dosPath) {
    const Found found = lookup(directoryHostPath(dosPath), true);
    return found.node && found.node->kind == Kind::Directory;
}

Result<std::unique_ptr<DirectoryLock>> MemoryFileSystem::lockDirectory(std::string_view dosPath) {
    const Found found = lookup(directoryHostPath(dosPath), true);
    if (!found.node) {
        return SystemError{found.error};
    }
    if (found.node->kind != Kind::Directory) {
        return SystemError{ENOTDIR};
    }
    return std::unique_ptr<DirectoryLock>(std::make_unique<MemoryDirectoryLock>());
}

void MemoryFileSystem::makeDirectories(std::string_view path) {
    std::string prefix = path.starts_with('/') ? "/" : "";
    for (const std::string_view part : hostComponents(path)) {
        prefix = joined(prefix, part);
        const Found found = lookup(prefix, true);
        if (found.node && found.node->kind == Kind::Directory) {
            continue;
        }
        const Place place = placeOf(prefix);
        if (found.node || found.error != ENOENT || place.error != 0 ||
            place.folder->entries.contains(place.name)) {
            reportFixtureFailure("cannot make the memory directory " + prefix);
            return;
        }
        place.folder->entries[place.name] = newNode(Kind::Directory);
        touch(*place.folder);
    }
}

void MemoryFileSystem::writeFile(std::string_view path, std::string_view bytes) {
    makeDirectories(parentOf(path));
    const Found found = lookup(path, true);
    if (found.node && found.node->kind == Kind::File) {
        found.node->bytes = bytes;
        touch(*found.node);
        return;
    }
    const Place place = placeOf(path);
    if (found.node || place.error != 0 || place.name.empty() || isDot(place.name) ||
        place.folder->entries.contains(place.name)) {
        reportFixtureFailure("cannot write the memory file " + std::string(path));
        return;
    }
    std::shared_ptr<Node> file = newNode(Kind::File);
    file->bytes = bytes;
    place.folder->entries[place.name] = std::move(file);
    touch(*place.folder);
}

void MemoryFileSystem::makeLink(std::string_view path, std::string_view target) {
    const Place place = placeOf(path);
    if (place.error != 0 || place.name.empty() || isDot(place.name) ||
        place.folder->entries.contains(place.name)) {
        reportFixtureFailure("cannot make the memory link " + std::string(path));
        return;
    }
    std::shared_ptr<Node> link = newNode(Kind::Link);
    link->target = target;
    place.folder->entries[place.name] = std::move(link);
    touch(*place.folder);
}

bool MemoryFileSystem::exists(std::string_view path) const {
    return lookup(path, false).node != nullptr;
}

std::optional<std::string> MemoryFileSystem::tryContents(std::string_view path) const {
    const Found found = lookup(path, true);
    if (!found.node || found.node->kind != Kind::File) {
        return std::nullopt;
    }
    return found.node->bytes;
}

std::string MemoryFileSystem::contents(std::string_view path) const {
    std::optional<std::string> bytes = tryContents(path);
    if (!bytes) {
        reportFixtureFailure("cannot read the memory file " + std::string(path));
        return {};
    }
    return std::move(*bytes);
}

std::optional<std::string> MemoryFileSystem::linkTarget(std::string_view path) const {
    const Found found = lookup(path, false);
    if (!found.node || found.node->kind != Kind::Link) {
        return std::nullopt;
    }
    return found.node->target;
}

std::vector<std::string> MemoryFileSystem::listFiles(std::string_view dir) const {
    std::vector<std::string> names;
    const Found found = lookup(dir, true);
    if (!found.node || found.node->kind != Kind::Directory) {
        return names;
    }
    const auto collect = [&names](const auto& self, const Node& folder,
                                  const std::string& prefix) -> void {
        for (const auto& [name, entry] : folder.entries) {
            if (entry->kind == Kind::Directory) {
                names.push_back(prefix + name + "/");
                self(self, *entry, prefix + name + "/");
            } else {
                names.push_back(prefix + name);
            }
        }
    };
    collect(collect, *found.node, "");
    std::sort(names.begin(), names.end());
    return names;
}

void MemoryFileSystem::setModified(std::string_view path, std::int64_t seconds) {
    const Found found = lookup(path, true);
    if (!found.node) {
        reportFixtureFailure("cannot set the time of the memory file " + std::string(path));
        return;
    }
    found.node->modifiedNanoseconds = seconds * nanosecondsPerSecond;
    noteChange(*found.node);
}

std::int64_t MemoryFileSystem::modifiedSeconds(std::string_view path) const {
    const Found found = lookup(path, true);
    if (!found.node) {
        reportFixtureFailure("cannot stat the memory file " + std::string(path));
        return -1;
    }
    return secondsOf(found.node->modifiedNanoseconds);
}

} // namespace vexlin

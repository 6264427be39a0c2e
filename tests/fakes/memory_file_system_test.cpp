/*
 * Runs the same calls on a MemoryFileSystem and on a PosixFileSystem over a temporary folder, and
 * compares what they answer and what they leave behind. Disk hides which of the two is in use,
 * writeTree gives both the same starting tree, and entries describes a tree as text that can be
 * compared directly. Call objects wrap one operation each, so that a table can name the operation,
 * the path and the expected outcome. The last two tests use the memory file system alone, because
 * they set failures and a clock that a real disk does not offer.
 */
#include "support/memory_file_system.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_file_system.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

// The memory file system stands in for the POSIX one, so most of what it does is checked
// against the POSIX file system itself: the same tree on both, the same calls, the same answers
// and the same tree afterwards.

/// A tree of files to work on, on one of the file systems.
class Disk {
public:
    virtual ~Disk() = default;
    /// The file system the tree lies on.
    virtual FileSystem& files() = 0;
    /// The tree's folder, an absolute host path without a trailing "/".
    virtual std::string root() const = 0;
    /// Makes relativePath a file of bytes, with the folders above it.
    virtual void write(const std::string& relativePath, std::string_view bytes) = 0;
    /// Makes the folder relativePath with the folders above it.
    virtual void makeFolder(const std::string& relativePath) = 0;
    /// Makes a symbolic link at relativePath that leads to target.
    virtual void makeLink(const std::string& relativePath, const std::string& target) = 0;
    /// Every entry of the tree, sorted: a folder as "NAME/", a link as "NAME -> TARGET", a file
    /// (or a link that leads to one) with "= BYTES".
    virtual std::vector<std::string> entries() const = 0;
};

/// The POSIX file system on a temporary folder.
class HostDisk final : public Disk {
public:
    FileSystem& files() override { return posix; }
    std::string root() const override { return dir.path(); }
    void write(const std::string& relativePath, std::string_view bytes) override {
        // writeTree makes no folder before writing a file into it, so the folders above
        // relativePath have to come into being here.
        writeFile(dir.file(relativePath), bytes);
    }
    void makeFolder(const std::string& relativePath) override {
        std::filesystem::create_directories(dir.file(relativePath));
    }
    void makeLink(const std::string& relativePath, const std::string& target) override {
        // The standard function takes the target first, the reverse of makeLink's order. The
        // target is stored as written and not looked up, which is what lets the tree have a link
        // to nothing and a link to itself.
        std::filesystem::create_symlink(target, dir.file(relativePath));
    }
    std::vector<std::string> entries() const override {
        // The format has to match MemoryDisk::entries character for character, since the tests
        // compare the two vectors. A link to a file gets both parts, as in "LISTS/link.1 -> LIST.1
        // = listing"; a link that leads to no file gets just its target.
        std::vector<std::string> described;
        for (const std::string& name : listFiles(dir.path())) {
            // The overloads with an error code report a failure there instead of throwing, so one
            // odd entry does not end the whole description.
            std::error_code error;
            const std::filesystem::path path = dir.file(name);
            std::string line = name;
            if (std::filesystem::is_symlink(path, error)) {
                line += " -> " + std::filesystem::read_symlink(path, error).string();
            }
            if (std::optional<std::string> bytes = tryReadFile(path.string())) {
                line += " = " + *bytes;
            }
            described.push_back(line);
        }
        return described;
    }

private:
    TempDir dir;
    PosixFileSystem posix;
};

/// The memory file system, the tree under /vx; relative paths count from there too.
class MemoryDisk final : public Disk {
public:
    FileSystem& files() override { return memory; }
    std::string root() const override { return "/vx"; }
    void write(const std::string& relativePath, std::string_view bytes) override {
        memory.writeFile(relativePath, bytes);
    }
    void makeFolder(const std::string& relativePath) override {
        memory.makeDirectories(relativePath);
    }
    void makeLink(const std::string& relativePath, const std::string& target) override {
        memory.makeLink(relativePath, target);
    }
    std::vector<std::string> entries() const override {
        std::vector<std::string> described;
        // The names come back relative to the root and are passed on as they are. That works
        // because /vx is also the current directory; with another one, linkTarget and tryContents
        // would look in the wrong place.
        for (const std::string& name : memory.listFiles(root())) {
            std::string line = name;
            if (const std::optional<std::string> target = memory.linkTarget(name)) {
                line += " -> " + *target;
            }
            if (std::optional<std::string> bytes = memory.tryContents(name)) {
                line += " = " + *bytes;
            }
            described.push_back(line);
        }
        return described;
    }

    // The argument is the current directory, from which the relative paths of write, makeFolder
    // and makeLink count. The member is open to the tests, which set failures on it that Disk has
    // no call for.
    MemoryFileSystem memory{"/vx"};
};

/// The tree every case starts from: case variants of one name, links to a file, to a folder,
/// to nothing and to themselves, empty folders, and work folders as a killed run leaves them.
void writeTree(Disk& disk) {
    disk.write("DATA/FBASES.DAT", "areas");
    disk.write("DATA/MIXED.DAT", "upper");
    // This name differs from the one before only in case. The host's temporary folder has to tell
    // such names apart, or this write would replace "upper" and the two trees would no longer be
    // alike.
    disk.write("DATA/mixed.dat", "lower");
    disk.makeFolder("DATA/Sub");
    disk.write("LISTS/LIST.1", "listing");
    // LISTS exists by now through LIST.1, which matters on the host: creating a symbolic link
    // there does not make the folder it lies in.
    disk.makeLink("LISTS/link.1", "LIST.1");
    disk.makeLink("LISTS/loop", "loop");
    disk.makeLink("LISTS/dangling", "NOWHERE.1");
    // The target counts from the link's own folder, so from LISTS it leads to DATA beside it, on
    // either disk and whatever the root is.
    disk.makeLink("LISTS/up", "../DATA");
    disk.makeFolder("EMPTY");
    // In lower case on purpose: the calls that clear a work folder are given FILE_ID.DIZ and have
    // to find this file all the same.
    disk.write("WORK/file_id.diz", "left by a tool");
    // The link leads out of the work folder, so a removal that followed it would take away
    // FBASES.DAT in DATA instead of the link.
    disk.makeLink("WORK/ARCHIVE.ARJ", "../DATA/FBASES.DAT");
    // This name is one of those a run may remove, while OTHER is not, so the folder tests what
    // happens when just a part of the contents belongs to the run.
    disk.write("KEEP/FILE_ID.DIZ", "kept");
    disk.write("KEEP/OTHER", "not the run's");
}

/// The two disks a case runs on, both with the tree.
struct Disks {
    // Both members are fully built before this body runs, although they are declared below it, so
    // writeTree gets two working, empty disks.
    Disks() {
        writeTree(host);
        writeTree(memory);
    }
    HostDisk host;
    MemoryDisk memory;
};

// Looking up a path changes nothing, so one pair of trees serves every case. Each path is tried
// below both roots, and in memory also as a relative one.
TEST(MemoryFileSystem, HostPathsFollowTheDosPathRules) {
    struct Case {
        const char* what;
        std::string_view dosPath;
        std::string_view expected; // relative to the tree
    };
    // Where an exact name is missing, byte order decides: "Mixed.Dat" fits both MIXED.DAT and
    // mixed.dat, and "M" (0x4D) sorts before "m" (0x6D). A component that is not found ends the
    // search, so what follows it keeps its spelling; the separators still come out as "/".
    const Case cases[] = {
        {"backslashes separate", "DATA\\FBASES.DAT", "DATA/FBASES.DAT"},
        {"each component is found case-blind", "data/fbases.dat", "DATA/FBASES.DAT"},
        {"a run of separators is one", "DATA\\\\/FBASES.DAT", "DATA/FBASES.DAT"},
        {"a separator at the end stays", "data\\", "DATA/"},
        {"a name that exists as written is kept", "DATA/mixed.dat", "DATA/mixed.dat"},
        {"of two case variants the first in byte order", "DATA/Mixed.Dat", "DATA/MIXED.DAT"},
        {"a missing last component is kept as written", "data/new.txt", "DATA/new.txt"},
        {"after a miss the rest is kept as written", "none/data/fbases.dat",
         "none/data/fbases.dat"},
        {"dots are kept and passed through", "data/./sub/../FBASES.dat",
         "DATA/./Sub/../FBASES.DAT"},
        {"names are found through a link to a folder", "lists/UP/fbases.dat",
         "LISTS/up/FBASES.DAT"},
        {"nothing is found below a file", "lists/list.1/x", "LISTS/LIST.1/x"},
        {"a link's name is found, not followed", "LISTS/LINK.1", "LISTS/link.1"},
    };
    Disks disks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The casts give both list elements the same type, without which the loop's list of two
        // different pointer types would not compile.
        for (Disk* disk : {static_cast<Disk*>(&disks.host), static_cast<Disk*>(&disks.memory)}) {
            const std::string root = disk->root() + "/";
            EXPECT_EQ(disk->files().hostPath(root + std::string(c.dosPath)),
                      root + std::string(c.expected));
        }
        // A relative path counts from the current directory and stays relative.
        EXPECT_EQ(disks.memory.files().hostPath(c.dosPath), c.expected);
    }
    for (Disk* disk : {static_cast<Disk*>(&disks.host), static_cast<Disk*>(&disks.memory)}) {
        // A NUL would cut the host name short: the path names a component too long for any.
        EXPECT_EQ(disk->files().hostPath(disk->root() + std::string("/DATA/FBASES.DAT\0x", 18)),
                  std::string(256, '?'));
        EXPECT_EQ(disk->files().hostPath(""), "");
    }
    EXPECT_EQ(disks.memory.files().currentDirectory(), "/vx");
}

/// The error number's name, "ok" for none.
std::string outcomeName(int errorNumber) {
    switch (errorNumber) {
    case 0:
        return "ok";
    case ENOENT:
        return "ENOENT";
    case ENOTDIR:
        return "ENOTDIR";
    case EISDIR:
        return "EISDIR";
    case EEXIST:
        return "EEXIST";
    case ENOTEMPTY:
        return "ENOTEMPTY";
    case ELOOP:
        return "ELOOP";
    case ENAMETOOLONG:
        return "ENAMETOOLONG";
    case EINVAL:
        return "EINVAL";
    case ENOSPC:
        return "ENOSPC";
    case EIO:
        return "EIO";
    default:
        return "errno " + std::to_string(errorNumber);
    }
}

/// What one call gave: its outcome ("ok", an error number's name, a removal's result) and
/// what came with it (bytes read, a size), which the two file systems must agree on.
struct Outcome {
    std::string name;
    std::string detail;
};

// The error is read only when the result holds one. The detail starts empty, and a caller that has
// something to compare fills it in after a success.
template <typename T> Outcome outcomeOf(const Result<T>& result) {
    return {outcomeName(result ? 0 : result.error().number), {}};
}

/// A call of the file system on the tree's entry path; tree is what names the tree's folder in
/// front of a path within it ("/vx/", say, or "" from the current directory).
using Call = std::function<Outcome(FileSystem&, const std::string& tree, std::string_view path)>;

Outcome readOutcome(const Result<std::string>& read) {
    Outcome outcome = outcomeOf(read);
    if (read) {
        outcome.detail = *read;
    }
    return outcome;
}

// The file is taken by value, so it is closed and gone when this returns, before the trees are
// compared. The write's own result is not looked at, because a failed write comes back from
// commit: with writes set to fail with EIO, that is the outcome. On LIST.1 an append leaves
// "listing+new" and a replacement "+new".
Outcome writeAndCommit(Result<std::unique_ptr<OutputFile>> file) {
    if (!file) {
        return outcomeOf(file);
    }
    file->write("+new");
    return outcomeOf(file->commit());
}

// No separator is put in between, so tree has to end in "/" or be empty.
std::string in(const std::string& tree, std::string_view path) {
    return tree + std::string(path);
}

const Call openRecords = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // With records of one byte the count of whole records is the file's size, so DATA/FBASES.DAT
    // with "areas" gives the detail "5".
    Result<std::unique_ptr<RecordFile>> file = files.openRecordFile(in(tree, path), 1);
    Outcome outcome = outcomeOf(file);
    if (file) {
        outcome.detail = std::to_string(file->wholeRecordCount());
    }
    return outcome;
};
const Call readNoLink = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // The limit of 100 is above the size of every file in the tree, so the detail is the whole
    // contents.
    return readOutcome(files.readFile(in(tree, path), 100));
};
const Call readThroughLinks = [](FileSystem& files, const std::string& tree,
                                 std::string_view path) {
    // The limit of 3 is below the 7 bytes of "listing", so the comparison of details covers how
    // each file system treats a file that is longer than the limit.
    return readOutcome(files.readFileThroughLinks(in(tree, path), 3));
};
const Call readWhole = [](FileSystem& files, const std::string& tree, std::string_view path) {
    Result<std::unique_ptr<FileBytes>> read = files.readWholeFile(in(tree, path));
    Outcome outcome = outcomeOf(read);
    if (read) {
        outcome.detail = read->bytes();
    }
    return outcome;
};
const Call append = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return writeAndCommit(files.openAppend(in(tree, path)));
};
const Call truncate = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // Cutting to 2 bytes turns "areas" into "ar". The outcome does not show that, but the
    // comparison of the trees does.
    return outcomeOf(files.truncateFile(in(tree, path), 2));
};
const Call identity = [](FileSystem& files, const std::string& tree, std::string_view path) {
    const Result<FileIdentity> found = files.fileIdentity(in(tree, path));
    Outcome outcome = outcomeOf(found);
    if (found) {
        // The size is the one part of an identity that both disks can share; inode, device and
        // time belong to each file system, so comparing them would fail.
        outcome.detail = std::to_string(found->sizeBytes);
    }
    return outcome;
};
const Call date = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // The date itself is left out of the outcome, because the two trees are stamped by different
    // clocks.
    return outcomeOf(files.modificationDate(in(tree, path)));
};
const Call makeFolder = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return outcomeOf(files.makeDirectory(in(tree, path)));
};
const Call removeFolder = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return outcomeOf(files.removeDirectory(in(tree, path)));
};
const Call removeFile = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return outcomeOf(files.removeFile(in(tree, path)));
};
const Call scratch = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return outcomeOf(files.writeScratchFile(in(tree, path), "scratch"));
};
/// Replaces the path from the staging file LISTS/STAGE.TMP.
const Call replace = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // The staging file lies in LISTS whatever path is replaced. If it were left behind it would
    // turn up among the tree's entries, where only a staging file left by both disks would go
    // unseen.
    return writeAndCommit(files.createReplacing(in(tree, path), in(tree, "LISTS/STAGE.TMP")));
};
/// Replaces LISTS/LIST.1 from a staging file at the path.
const Call stageAt = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return writeAndCommit(files.createReplacing(in(tree, "LISTS/LIST.1"), in(tree, path)));
};
/// Makes a temporary link at the path and drops it.
const Call temporaryLink = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return outcomeOf(files.makeTemporaryLink(in(tree, path), "/nowhere"));
};
const Call lock = [](FileSystem& files, const std::string& tree, std::string_view path) {
    return outcomeOf(files.lockDirectory(in(tree, path)));
};
const Call isFolder = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // This call answers with a plain yes or no, so a path that does not exist would also read "no"
    // and not an error's name.
    return Outcome{files.isDirectory(in(tree, path)) ? "yes" : "no", {}};
};
const Call removeOwn = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // The two names are what a run puts into its work folder. WORK holds both, one of them in
    // lower case, and KEEP holds one of them next to a file that is not on the list.
    static constexpr std::string_view names[] = {"FILE_ID.DIZ", "ARCHIVE.ARJ"};
    switch (files.removeOwnDirectory(in(tree, path), names)) {
    case OwnDirectoryRemoval::Absent:
        return Outcome{"Absent", {}};
    case OwnDirectoryRemoval::Removed:
        return Outcome{"Removed", {}};
    case OwnDirectoryRemoval::NotEmpty:
        return Outcome{"NotEmpty", {}};
    case OwnDirectoryRemoval::NotADirectory:
        return Outcome{"NotADirectory", {}};
    }
    // The switch covers each result the function is written for and has no default, so that a
    // compiler can warn when a new one is added. The "?" matches no expected outcome, so such a
    // value would fail its case.
    return Outcome{"?", {}};
};

/// The name of what a temporary's removal found.
std::string removalName(TemporaryRemoval removal) {
    switch (removal) {
    case TemporaryRemoval::Removed:
        return "Removed";
    case TemporaryRemoval::Absent:
        return "Absent";
    case TemporaryRemoval::Stays:
        return "Stays";
    }
    return "?";
}
/// Registers the path as a temporary of kind, then its owner removes it.
Call ownerRemoves(TemporaryKind kind) {
    // The kind is captured by value, because the returned function is stored and called long after
    // ownerRemoves has returned.
    return [kind](FileSystem& files, const std::string& tree, std::string_view path) {
        Result<std::unique_ptr<Temporary>> temporary =
            files.registerTemporary(in(tree, path), kind);
        // A registration that fails gives an error's name, such as ENOENT, while a removal gives
        // one of removalName's words, so the two kinds of failure cannot be confused in the table.
        if (!temporary) {
            return outcomeOf(temporary);
        }
        return Outcome{removalName(temporary->remove()), {}};
    };
}
const Call temporaryFile = ownerRemoves(TemporaryKind::File);
const Call temporaryFolder = ownerRemoves(TemporaryKind::Folder);
/// Registers the path as the work folder and its FILE_ID.DIZ and ARCHIVE.ARJ as its files, as a
/// run does, and removes every registered temporary as the end of a run does; the folder's owner
/// then finds nothing left to remove.
const Call workAtEnd = [](FileSystem& files, const std::string& tree, std::string_view path) {
    // The folder is registered ahead of the files inside it, yet it can go only once they are
    // gone, so removeTemporaries cannot simply work through the list in this order.
    Result<std::unique_ptr<Temporary>> folder =
        files.registerTemporary(in(tree, path), TemporaryKind::Folder);
    const Result<std::unique_ptr<Temporary>> diz =
        files.registerTemporary(in(tree, path) + "/FILE_ID.DIZ", TemporaryKind::File);
    const Result<std::unique_ptr<Temporary>> link =
        files.registerTemporary(in(tree, path) + "/ARCHIVE.ARJ", TemporaryKind::File);
    if (!folder || !diz || !link) {
        return Outcome{"not registered", {}};
    }
    files.removeTemporaries();
    // "Absent" is the answer even for KEEP, which stays on disk because of OTHER. The outcome
    // therefore does not tell whether the folder went; that shows in the comparison of the two
    // trees.
    return Outcome{removalName(folder->remove()), {}};
};

// Each call runs three times: on the host, in memory by an absolute path, and in memory by a
// relative one. The expected name guards against both file systems being wrong in the same way,
// and the trees are compared even after a failure, which has to leave the same state on both.
TEST(MemoryFileSystem, AnswersEveryCallAsThePosixFileSystemDoes) {
    struct Case {
        const char* what;
        // A reference is enough here, as the calls are objects at namespace level that outlive the
        // table.
        const Call& call;
        // This is a string and not a view of a literal, since some paths are built on the spot:
        // 256 letters, or a text with a NUL inside. For those the length is spelled out, as in 15
        // characters of "DATA/FBASES.DAT", the NUL and the "x", which make 17.
        std::string path; // relative to the tree
        std::string_view expected;
    };
    const Case cases[] = {
        {"a record file found case-blind", openRecords, "data/fbases.dat", "ok"},
        {"a record file through a link", openRecords, "lists/link.1", "ok"},
        {"no record file", openRecords, "DATA/NONE.DAT", "ENOENT"},
        {"a folder is no record file", openRecords, "DATA", "EISDIR"},
        {"nothing below a file", openRecords, "LISTS/LIST.1/X", "ENOTDIR"},
        {"a link to itself", openRecords, "LISTS/loop", "ELOOP"},
        {"a link to nothing", openRecords, "LISTS/dangling", "ENOENT"},
        {"a name longer than any", openRecords, std::string(256, 'n'), "ENAMETOOLONG"},
        {"a NUL in the name", openRecords, std::string("DATA/FBASES.DAT\0x", 17), "ENAMETOOLONG"},
        {"a plain read", readNoLink, "lists/list.1", "ok"},
        {"a plain read takes no link", readNoLink, "LISTS/link.1", "ELOOP"},
        {"a read through a link", readThroughLinks, "LISTS/link.1", "ok"},
        {"a read through a link to a folder", readThroughLinks, "lists/up", "EISDIR"},
        {"a whole read of a folder", readWhole, "DATA/Sub", "EISDIR"},
        {"a whole read in a missing folder", readWhole, "NONE/X", "ENOENT"},
        {"an append through a link", append, "lists/link.1", "ok"},
        {"an append to nothing", append, "LISTS/NEW.1", "ENOENT"},
        {"an append to a folder", append, "DATA", "EISDIR"},
        {"a file cut", truncate, "DATA/FBASES.DAT", "ok"},
        {"a folder cut", truncate, "EMPTY", "EISDIR"},
        {"nothing cut", truncate, "none", "ENOENT"},
        {"a file's identity", identity, "data/FBASES.DAT", "ok"},
        {"a folder's identity", identity, "EMPTY", "EISDIR"},
        {"the identity of a link to nothing", identity, "LISTS/dangling", "ENOENT"},
        {"a folder's date", date, "EMPTY", "ok"},
        {"no date", date, "DATA/NONE", "ENOENT"},
        {"a new folder", makeFolder, "NEW", "ok"},
        {"a new folder named with a separator at the end", makeFolder, "NEW\\", "ok"},
        {"a folder that exists in another case", makeFolder, "data", "EEXIST"},
        {"a folder where a link to nothing stands", makeFolder, "LISTS/dangling", "EEXIST"},
        {"a folder in a missing folder", makeFolder, "NONE/SUB", "ENOENT"},
        {"a folder below a file", makeFolder, "LISTS/LIST.1/SUB", "ENOTDIR"},
        {"an empty folder removed", removeFolder, "empty", "ok"},
        {"a folder with files kept", removeFolder, "DATA", "ENOTEMPTY"},
        {"a file is no folder to remove", removeFolder, "LISTS/LIST.1", "ENOTDIR"},
        {"nor is a link to a folder", removeFolder, "lists/up", "ENOTDIR"},
        {"no folder to remove", removeFolder, "NONE", "ENOENT"},
        {"a link removed, not its file", removeFile, "LISTS/link.1", "ok"},
        {"a link to a folder removed", removeFile, "lists/up", "ok"},
        {"a folder is no file to remove", removeFile, "DATA", "EISDIR"},
        {"no file to remove", removeFile, "NONE", "ENOENT"},
        {"a NUL in a file to remove", removeFile, std::string("LISTS/LIST.1\0", 13),
         "ENAMETOOLONG"},
        {"a scratch file", scratch, "lists/NEW.TMP", "ok"},
        {"a scratch file never replaces", scratch, "LISTS/LIST.1", "EEXIST"},
        {"nor follows a link", scratch, "LISTS/dangling", "EEXIST"},
        {"a scratch file in a missing folder", scratch, "NONE/X", "ENOENT"},
        {"a file replaced", replace, "LISTS/list.1", "ok"},
        {"a link's file replaced, the link kept", replace, "LISTS/LINK.1", "ok"},
        {"a link to nothing gets its file", replace, "LISTS/dangling", "ok"},
        {"a link to itself is not replaced", replace, "LISTS/loop", "ELOOP"},
        {"a file of a missing folder", replace, "LISTS/NONE/X.1", "ENOENT"},
        {"a regular file at the staging name goes", stageAt, "DATA/MIXED.DAT", "ok"},
        {"a folder at the staging name stays", stageAt, "DATA/Sub", "EEXIST"},
        {"a link at the staging name stays", stageAt, "LISTS/loop", "EEXIST"},
        {"a temporary link", temporaryLink, "LISTS/NEW.LNK", "ok"},
        {"a temporary link never replaces", temporaryLink, "LISTS/LIST.1", "EEXIST"},
        {"a temporary link in a missing folder", temporaryLink, "NONE/L", "ENOENT"},
        {"a folder locked", lock, "data", "ok"},
        {"a file is no folder to lock", lock, "LISTS/LIST.1", "ENOTDIR"},
        {"no folder to lock", lock, "NONE", "ENOENT"},
        {"a folder through a link", isFolder, "LISTS/UP", "yes"},
        {"a file is no folder", isFolder, "LISTS/LIST.1", "no"},
        {"the work folder with what the run left", removeOwn, "work", "Removed"},
        {"an empty work folder", removeOwn, "EMPTY", "Removed"},
        {"a folder with other entries keeps them", removeOwn, "KEEP", "NotEmpty"},
        {"a link to a folder is never entered", removeOwn, "LISTS/up", "NotADirectory"},
        {"a file is left alone", removeOwn, "LISTS/LIST.1", "NotADirectory"},
        {"no work folder", removeOwn, "NONE", "Absent"},
        {"a temporary file removed", temporaryFile, "LISTS/LIST.1", "Removed"},
        {"a temporary link removed, not its file", temporaryFile, "LISTS/link.1", "Removed"},
        {"a temporary file found case-blind", temporaryFile, "work/FILE_ID.DIZ", "Removed"},
        {"a temporary file already gone", temporaryFile, "LISTS/NONE", "Absent"},
        {"a folder registered as a file stays", temporaryFile, "EMPTY", "Stays"},
        {"an empty temporary folder removed", temporaryFolder, "empty", "Removed"},
        {"a temporary folder with other entries stays", temporaryFolder, "DATA", "Stays"},
        {"a link at a temporary folder's name stays", temporaryFolder, "LISTS/up", "Stays"},
        {"a temporary folder already gone", temporaryFolder, "NONE", "Absent"},
        {"the work folder at the end of the run", workAtEnd, "work", "Absent"},
        {"a work folder with other entries keeps them", workAtEnd, "KEEP", "Absent"},
        {"a link at the work folder's name leads nowhere", workAtEnd, "LISTS/up", "Absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Most calls change the tree, so every case needs a new pair; otherwise a folder removed
        // by one case would be missing in the next.
        Disks disks;
        const Outcome onHost = c.call(disks.host.files(), disks.host.root() + "/", c.path);
        const Outcome inMemory = c.call(disks.memory.files(), disks.memory.root() + "/", c.path);
        EXPECT_EQ(onHost.name, c.expected);
        EXPECT_EQ(inMemory.name, c.expected);
        // The table does not state details. The host's answer is the measure, so the bytes or the
        // size read in memory have to equal what the real file gave.
        EXPECT_EQ(inMemory.detail, onHost.detail);
        EXPECT_EQ(disks.memory.entries(), disks.host.entries());

        // The same by a relative path, from the current directory.
        MemoryDisk relative;
        writeTree(relative);
        // The empty tree name leaves the path relative, and it then counts from /vx. The result is
        // held against the memory disk above, which has been through the same call by its absolute
        // path.
        const Outcome fromCurrent = c.call(relative.files(), "", c.path);
        EXPECT_EQ(fromCurrent.name, c.expected);
        EXPECT_EQ(relative.entries(), disks.memory.entries());
    }
}

/// A record file's reads of 4-byte records into a buffer of "xxxx", until one reads nothing or
/// ten were made, each as the buffer ('.' for a zero) and the count read.
std::vector<std::string> recordsRead(RecordFile& file) {
    std::vector<std::string> reads;
    // The bound of ten keeps a file that never reports its end from hanging the test; the longest
    // list expected here has four reads.
    for (int i = 0; i < 10; ++i) {
        // A new buffer of "x" for each read shows what the read did to it: bytes it filled, bytes
        // it set to zero (shown as "."), and bytes it left alone.
        std::vector<std::uint8_t> buffer(4, 'x');
        const std::size_t got = file.readNext(buffer);
        std::string shown;
        for (const std::uint8_t byte : buffer) {
            shown += byte == 0 ? '.' : static_cast<char>(byte);
        }
        // The read that got nothing is recorded before the loop ends, because the state of the
        // buffer at the end is part of what the cases check.
        reads.push_back(shown + " " + std::to_string(got));
        if (got == 0) {
            break;
        }
    }
    return reads;
}

// A record file fixes its size when it is opened, and these cases change the file between the open
// and the first read. The same changes are made on both disks through the FileSystem calls.
TEST(MemoryFileSystem, RecordFilesReadTheRecordsOfTheSizeAtOpenAsThePosixOnesDo) {
    using Change = std::function<void(FileSystem&, const std::string& path)>;
    struct Case {
        const char* what;
        std::string bytes;
        Change afterOpen;
        std::vector<std::string> expected;
    };
    const Change unchanged = [](FileSystem&, const std::string&) {};
    // Twelve bytes become six, "AAAABB". The first record is still whole, but the second, whole at
    // the open, now has 2 of its 4 bytes, so the read gives nothing and the buffer keeps its
    // "xxxx".
    const Change cut = [](FileSystem& files, const std::string& path) {
        ASSERT_TRUE(files.truncateFile(path, 6));
    };
    // Two bytes are added. After "AAAA" they lie behind the size at open and are ignored; after
    // "AAAABB" they complete the record that began inside that size, and it is read as "BBBB". A
    // failed ASSERT in here leaves just this function, not the test.
    const Change grown = [](FileSystem& files, const std::string& path) {
        Result<std::unique_ptr<OutputFile>> file = files.openAppend(path);
        ASSERT_TRUE(file);
        file->write("BB");
        ASSERT_TRUE(file->commit());
    };
    // The commit puts another file under the name, while the open one keeps its old bytes. Reading
    // has to go on with the file that was opened and not look the name up again.
    const Change replaced = [](FileSystem& files, const std::string& path) {
        Result<std::unique_ptr<OutputFile>> file = files.createReplacing(path, path + ".TMP");
        ASSERT_TRUE(file);
        file->write("replaced by another file");
        ASSERT_TRUE(file->commit());
    };
    // The last element tells two kinds of end apart: ".... 0" is the regular end, which zeroes the
    // buffer, and "xxxx 0" is a file that became shorter than it was at the open.
    const Case cases[] = {
        {"a short last record is read with its missing bytes zero, the end zeroes the buffer",
         "AAAABBBBCC",
         unchanged,
         {"AAAA 4", "BBBB 4", "CC.. 2", ".... 0"}},
        {"a record cut after the open ends the file and leaves the buffer",
         "AAAABBBBCCCC",
         cut,
         {"AAAA 4", "xxxx 0"}},
        {"bytes behind the size at open are not read", "AAAA", grown, {"AAAA 4", ".... 0"}},
        {"a short last record completed since the open is taken whole",
         "AAAABB",
         grown,
         {"AAAA 4", "BBBB 4", ".... 0"}},
        {"a file renamed over the name leaves the open file as it was",
         "AAAABBBB",
         replaced,
         {"AAAA 4", "BBBB 4", ".... 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disks disks;
        for (Disk* disk : {static_cast<Disk*>(&disks.host), static_cast<Disk*>(&disks.memory)}) {
            SCOPED_TRACE(disk->root());
            disk->write("RECORDS.DAT", c.bytes);
            // The path is in lower case while the file was written as RECORDS.DAT, so opening,
            // cutting, appending and replacing all have to find the file case-blind as well.
            const std::string path = disk->root() + "/records.dat";
            Result<std::unique_ptr<RecordFile>> file = disk->files().openRecordFile(path, 4);
            ASSERT_TRUE(file);
            c.afterOpen(disk->files(), path);
            EXPECT_EQ(recordsRead(*file), c.expected);
            // This holds after either kind of end, so a loop that runs until atEnd also stops at a
            // file that was cut.
            EXPECT_TRUE(file->atEnd());
        }
    }
}

TEST(MemoryFileSystem, RecordFilesSeekWholeRecordsAndReadAtAnyOffset) {
    Disks disks;
    for (Disk* disk : {static_cast<Disk*>(&disks.host), static_cast<Disk*>(&disks.memory)}) {
        SCOPED_TRACE(disk->root());
        disk->write("RECORDS.DAT", "AAAABBBBCC");
        Result<std::unique_ptr<RecordFile>> file =
            disk->files().openRecordFile(disk->root() + "/RECORDS.DAT", 4);
        ASSERT_TRUE(file);
        // Ten bytes in records of four make two whole ones, numbered 0 and 1. A seek to 2 is
        // refused although two bytes lie there; that short record is reached only by reading on
        // from the one before.
        EXPECT_EQ(file->wholeRecordCount(), 2);
        EXPECT_FALSE(file->seekRecord(2));
        EXPECT_FALSE(file->seekRecord(-1));
        ASSERT_TRUE(file->seekRecord(1));
        EXPECT_EQ(recordsRead(*file), (std::vector<std::string>{"BBBB 4", "CC.. 2", ".... 0"}));
        std::vector<std::uint8_t> buffer(4, 'x');
        // Offset 7 is the last "B", followed by "CC", so three bytes come back. Unlike readNext,
        // readAt leaves the rest of the buffer alone, which is why the last "x" stays. Offset 10
        // is the size of the file, where nothing is left to read.
        EXPECT_EQ(file->readAt(7, buffer), 3u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "BCCx");
        EXPECT_EQ(file->readAt(10, buffer), 0u);
    }
}

// Runs once with the commit and once without, and checks the target both while the new file is
// being written and after it is gone.
TEST(MemoryFileSystem, ReplacingFileTakesTheTargetsNameOnlyAtCommit) {
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "dropped");
        Disks disks;
        for (Disk* disk : {static_cast<Disk*>(&disks.host), static_cast<Disk*>(&disks.memory)}) {
            SCOPED_TRACE(disk->root());
            FileSystem& files = disk->files();
            const std::string target = disk->root() + "/LISTS/LIST.1";
            Result<std::unique_ptr<OutputFile>> file =
                files.createReplacing(target, disk->root() + "/LISTS/1.TMP");
            ASSERT_TRUE(file);
            file->write("new listing");
            // At this point the new bytes are in the staging file, which the next line finds under
            // its own name, and a reader of the target still gets the old listing.
            EXPECT_EQ(files.readFile(target, 100), std::string("listing"));
            EXPECT_TRUE(files.fileIdentity(disk->root() + "/LISTS/1.TMP"));
            if (committed) {
                EXPECT_TRUE(file->commit());
            }
            // Taking the file out of the result and discarding it destroys it here, before the
            // checks below. This is what clears up a file that was not committed: its staging file
            // goes and the target keeps "listing".
            static_cast<void>(file.take());
            EXPECT_EQ(files.readFile(target, 100),
                      std::string(committed ? "new listing" : "listing"));
            EXPECT_EQ(files.fileIdentity(disk->root() + "/LISTS/1.TMP").error(),
                      SystemError{ENOENT});
        }
        EXPECT_EQ(disks.memory.entries(), disks.host.entries());
    }
}

// The failures are set on the memory file system, so there is no host run to compare with and the
// table states the files that have to be left.
TEST(MemoryFileSystem, FailedCommitsAndWritesLeaveWhatADiskLeaves) {
    struct Case {
        const char* what;
        // In both failure fields 0 stands for no failure; any other value is the error number the
        // calls have to give back.
        int commitFailure;
        int writeFailure;
        const Call& call;
        std::string_view path;
        std::string_view expected;
        std::vector<std::string> lists; // the files of LISTS afterwards
    };
    const std::vector<std::string> untouched = {"LISTS/LIST.1 = listing"};
    // Commit and write failures differ for an append: when the commit fails the bytes are already
    // in the file, giving "listing+new", and when the write fails none arrive. A replacement keeps
    // the old file either way, since the new bytes were in the staging file.
    const Case cases[] = {
        {"a full disk keeps the old file", ENOSPC, 0, replace, "LISTS/LIST.1", "ENOSPC", untouched},
        {"a full disk keeps what was appended",
         ENOSPC,
         0,
         append,
         "LISTS/LIST.1",
         "ENOSPC",
         {"LISTS/LIST.1 = listing+new"}},
        {"a failed write drops the staging file", 0, EIO, replace, "LISTS/LIST.1", "EIO",
         untouched},
        {"a failed write appends nothing", 0, EIO, append, "LISTS/LIST.1", "EIO", untouched},
        {"a failed scratch file leaves nothing", 0, EIO, scratch, "LISTS/NEW.TMP", "EIO",
         untouched},
        {"without failures the file is replaced",
         0,
         0,
         replace,
         "LISTS/LIST.1",
         "ok",
         {"LISTS/LIST.1 = +new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk;
        writeTree(disk);
        // A failure set and ended again leaves no trace.
        disk.memory.failCommits(EROFS);
        // EROFS has no name in outcomeName, so if it were still in force the outcome would start
        // with "errno" and match none of the cases.
        disk.memory.failWrites(EROFS);
        disk.memory.failCommits(c.commitFailure);
        disk.memory.failWrites(c.writeFailure);
        EXPECT_EQ(c.call(disk.files(), "", c.path).name, c.expected);
        std::vector<std::string> lists;
        for (const std::string& entry : disk.entries()) {
            // The folder's own entry and the links are left out. "LISTS/link.1 -> LIST.1 =
            // listing" would otherwise repeat every change of LIST.1, while a staging or scratch
            // file left behind is a plain file and still shows up.
            if (entry.starts_with("LISTS/") && entry != "LISTS/" &&
                entry.find(" -> ") == std::string::npos) {
                lists.push_back(entry);
            }
        }
        EXPECT_EQ(lists, c.lists);
    }
}

// An identity serves to tell whether a file has changed, so each change has to give a different
// one, even when the bytes or the time come out the same.
TEST(MemoryFileSystem, EveryChangeGivesAnotherIdentityStampedByTheClock) {
    using Change = std::function<void(MemoryFileSystem&)>;
    const auto replaceWith = [](std::string_view bytes) {
        // The view is captured by value, but the bytes it shows are not copied. That is fine for
        // the literal passed below, which lives as long as the program; a temporary string would
        // be gone by the time the function is called.
        return [bytes](MemoryFileSystem& files) {
            Result<std::unique_ptr<OutputFile>> file = files.createReplacing("LIST.1", "1.TMP");
            ASSERT_TRUE(file);
            file->write(bytes);
            ASSERT_TRUE(file->commit());
        };
    };
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"replaced by the same bytes", replaceWith("listing")},
        {"appended to",
         [](MemoryFileSystem& files) {
             Result<std::unique_ptr<OutputFile>> file = files.openAppend("LIST.1");
             ASSERT_TRUE(file);
             file->write("x");
             ASSERT_TRUE(file->commit());
         }},
        {"cut", [](MemoryFileSystem& files) { ASSERT_TRUE(files.truncateFile("LIST.1", 3)); }},
        {"written in place with the same bytes",
         [](MemoryFileSystem& files) { files.writeFile("LIST.1", "listing"); }},
        {"stamped with the stamp it has",
         [](MemoryFileSystem& files) {
             // The stamp written is the one the file already has, so neither size nor modification
             // time differs afterwards. The identity has to differ all the same and cannot rest on
             // those two alone.
             files.setModified("LIST.1", files.modifiedSeconds("LIST.1"));
         }},
    };
    const std::int64_t christmas = localNoon(1995, 12, 25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem files;
        files.writeFile("LIST.1", "listing");
        files.writeFile("OTHER.1", "listing");
        const Result<FileIdentity> before = files.fileIdentity("list.1");
        ASSERT_TRUE(before);
        // OTHER.1 has the same bytes as LIST.1, so the inode has to come from the file and not
        // from its contents.
        EXPECT_NE(files.fileIdentity("OTHER.1")->inode, before->inode);
        // Reading changes nothing.
        ASSERT_TRUE(files.readWholeFile("LIST.1"));
        // Opening, reading and asking for the date must leave the identity as it was, or a file
        // would seem changed just because someone had looked at it.
        ASSERT_TRUE(files.openRecordFile("LIST.1", 1));
        ASSERT_TRUE(files.modificationDate("LIST.1"));
        EXPECT_EQ(files.fileIdentity("LIST.1"), *before);

        // The clock is moved on before the change, so a change that stamps the file gets a time of
        // its own.
        files.setNow(christmas);
        c.change(files);
        const Result<FileIdentity> after = files.fileIdentity("LIST.1");
        ASSERT_TRUE(after);
        EXPECT_NE(*after, *before);
        // Replacing or changing a file keeps it on the same file system, so the device is the part
        // of the identity that must not move.
        EXPECT_EQ(after->device, before->device);
        EXPECT_EQ(files.fileIdentity("OTHER.1"), *files.fileIdentity("OTHER.1"));
    }
    MemoryFileSystem files;
    files.setNow(christmas);
    files.writeFile("LIST.1", "listing");
    // The time was set with localNoon, and noon lies far enough from midnight on both sides for
    // the calendar date to be clearly the 25th.
    EXPECT_EQ(files.modificationDate("LIST.1"), (CalendarDate{1995, 12, 25}));
    EXPECT_EQ(files.modifiedSeconds("LIST.1"), christmas);
    // The seconds are held in 64 bits: about 8.2e8 of them times 1e9 is roughly 8.2e17, well below
    // the limit of 9.2e18.
    EXPECT_EQ(files.fileIdentity("LIST.1")->modifiedNanoseconds, christmas * 1000000000);
    // A time set by hand takes the place of the clock's, which still stands at 1995, and the
    // lookup in lower case below has to reach the same file.
    files.setModified("LIST.1", localNoon(2001, 5, 6));
    EXPECT_EQ(files.modificationDate("list.1"), (CalendarDate{2001, 5, 6}));
}

} // namespace
} // namespace vexlin

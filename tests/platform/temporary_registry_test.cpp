#include "platform/posix/temporary_registry.h"

#include <array>
#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_file_system.h"
#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using testing_posix::hostEntryExists;
using testing_posix::readHostFile;

/// A work folder with a file in it and a staging file beside it, as a run holds them.
class TemporaryRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { prepare(); }
    /// Makes the folder, its file and the staging file anew.
    void prepare() {
        removeTree(folder);
        removeTree(beside);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        writeFile(inFolder, "diz");
        writeFile(beside, "partial");
    }
    void TearDown() override { EXPECT_EQ(heldTemporaryPlaces(), 0u) << "a place was not freed"; }

    TempDir dir;
    const std::string folder = dir.file("VX.$$$");
    const std::string inFolder = dir.file("VX.$$$/FILE_ID.DIZ");
    const std::string beside = dir.file("LIST.TMP");
};

TEST_F(TemporaryRegistryTest, EndOfTheRunRemovesFilesBeforeTheirFolderInEitherOrderOfRegistering) {
    // The folder lies in the table before its file or after it: either way it can only go once
    // the file has gone.
    for (const bool folderFirst : {true, false}) {
        SCOPED_TRACE(folderFirst ? "folder registered first" : "file registered first");
        prepare();
        TemporaryEntry first;
        TemporaryEntry second;
        TemporaryEntry staging;
        ASSERT_TRUE(first.add(folderFirst ? folder : inFolder,
                              folderFirst ? TemporaryKind::Folder : TemporaryKind::File));
        ASSERT_TRUE(second.add(folderFirst ? inFolder : folder,
                               folderFirst ? TemporaryKind::File : TemporaryKind::Folder));
        ASSERT_TRUE(staging.add(beside, TemporaryKind::File));
        EXPECT_EQ(heldTemporaryPlaces(), 3u);

        removeRegisteredTemporaries();
        EXPECT_FALSE(hostEntryExists(inFolder));
        EXPECT_FALSE(hostEntryExists(folder));
        EXPECT_FALSE(hostEntryExists(beside));
        // The owners keep their places until they let them go, and find nothing left to do.
        EXPECT_EQ(heldTemporaryPlaces(), 3u);
        EXPECT_FALSE(temporaryRegistered(beside));
        EXPECT_EQ(first.remove(), TemporaryRemoval::Absent);
        EXPECT_EQ(second.remove(), TemporaryRemoval::Absent);
        staging.keep();
        EXPECT_EQ(heldTemporaryPlaces(), 0u);
    }
}

TEST_F(TemporaryRegistryTest, OwnersRemoveOrKeepWhatTheyRegistered) {
    struct Case {
        std::string label;
        std::function<void()> change; // what happens to the disk after the registration
        TemporaryRemoval expected;
    };
    const Case cases[] = {
        {"a file still there", [] {}, TemporaryRemoval::Removed},
        {"a file already gone", [&] { ASSERT_EQ(unlink(beside.c_str()), 0); },
         TemporaryRemoval::Absent},
        {"a symbolic link, never followed",
         [&] {
             ASSERT_EQ(unlink(beside.c_str()), 0);
             ASSERT_EQ(symlink(inFolder.c_str(), beside.c_str()), 0);
         },
         TemporaryRemoval::Removed},
        {"a folder where the file was",
         [&] {
             ASSERT_EQ(unlink(beside.c_str()), 0);
             ASSERT_EQ(mkdir(beside.c_str(), 0755), 0);
         },
         TemporaryRemoval::Stays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        removeTree(beside);
        writeFile(beside, "partial");
        TemporaryEntry staging;
        ASSERT_TRUE(staging.add(beside, TemporaryKind::File));
        EXPECT_TRUE(temporaryRegistered(beside));
        c.change();
        EXPECT_EQ(staging.remove(), c.expected);
        EXPECT_FALSE(temporaryRegistered(beside));
        EXPECT_EQ(staging.remove(), TemporaryRemoval::Absent);
        EXPECT_EQ(hostEntryExists(beside), c.expected == TemporaryRemoval::Stays);
        EXPECT_EQ(readHostFile(inFolder), "diz");
    }
    removeTree(beside);

    // Kept: renamed into place, it stays, and the end of the run leaves it too.
    writeFile(beside, "partial");
    {
        TemporaryEntry staging;
        ASSERT_TRUE(staging.add(beside, TemporaryKind::File));
        staging.keep();
        removeRegisteredTemporaries();
    }
    EXPECT_EQ(readHostFile(beside), "partial");
}

TEST_F(TemporaryRegistryTest, FolderGoesWithTheFilesRegisteredInItAndNothingElse) {
    TemporaryEntry work;
    TemporaryEntry file;
    ASSERT_TRUE(work.add(folder, TemporaryKind::Folder));
    ASSERT_TRUE(file.add(inFolder, TemporaryKind::File));
    // A file nobody registered keeps the folder.
    writeFile(folder + "/OTHER.TXT", "someone's");
    EXPECT_EQ(work.remove(), TemporaryRemoval::Stays);
    EXPECT_FALSE(hostEntryExists(inFolder));
    EXPECT_EQ(readHostFile(folder + "/OTHER.TXT"), "someone's");
    EXPECT_EQ(file.remove(), TemporaryRemoval::Absent);

    ASSERT_EQ(unlink((folder + "/OTHER.TXT").c_str()), 0);
    TemporaryEntry again;
    ASSERT_TRUE(again.add(folder, TemporaryKind::Folder));
    EXPECT_EQ(again.remove(), TemporaryRemoval::Removed);
    EXPECT_FALSE(hostEntryExists(folder));
}

TEST_F(TemporaryRegistryTest, FolderTakesTheCaseVariantsAToolWroteOfTheNamesRegisteredInIt) {
    // A tool asked for FILE_ID.DIZ wrote file_id.diz and was killed before the name it wrote
    // could be registered: the end of the run, or the interrupt, takes it with the folder.
    // Another name stays, and keeps the folder.
    struct Case {
        const char* what;
        std::vector<std::string> written;
        bool folderGoes;
    };
    const Case cases[] = {
        {"case variants", {"file_id.diz", "File_Id.Diz"}, true},
        {"another name", {"FILE_ID.TXT"}, false},
    };
    for (const Case& c : cases) {
        for (const bool onInterrupt : {false, true}) {
            SCOPED_TRACE(std::string(c.what) +
                         (onInterrupt ? ", on an interrupt" : ", at the end"));
            prepare();
            ASSERT_EQ(unlink(inFolder.c_str()), 0);
            for (const std::string& name : c.written) {
                writeFile(folder + "/" + name, "written by the tool");
            }
            TemporaryEntry work;
            TemporaryEntry file;
            ASSERT_TRUE(work.add(folder, TemporaryKind::Folder));
            ASSERT_TRUE(file.add(inFolder, TemporaryKind::File));
            onInterrupt ? removeRegisteredTemporariesOnInterrupt() : removeRegisteredTemporaries();
            EXPECT_EQ(hostEntryExists(folder), !c.folderGoes);
            for (const std::string& name : c.written) {
                EXPECT_EQ(hostEntryExists(folder + "/" + name), !c.folderGoes) << name;
            }
        }
    }
}

TEST_F(TemporaryRegistryTest, FolderReplacedByALinkLeadsTheRemovalNowhere) {
    // The work folder is swapped for a link to another folder that holds a file of the same
    // name as the registered one: that file stays, and so does the link.
    const std::string elsewhere = dir.file("elsewhere");
    writeFile(elsewhere + "/FILE_ID.DIZ", "someone else's");
    TemporaryEntry work;
    TemporaryEntry file;
    TemporaryEntry staging;
    ASSERT_TRUE(work.add(folder, TemporaryKind::Folder));
    ASSERT_TRUE(file.add(inFolder, TemporaryKind::File));
    ASSERT_TRUE(staging.add(beside, TemporaryKind::File));
    removeTree(folder);
    ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);

    removeRegisteredTemporaries();
    EXPECT_EQ(readHostFile(elsewhere + "/FILE_ID.DIZ"), "someone else's");
    struct stat status {};
    ASSERT_EQ(lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_FALSE(hostEntryExists(beside));
    EXPECT_EQ(file.remove(), TemporaryRemoval::Absent);
    EXPECT_EQ(work.remove(), TemporaryRemoval::Absent);
    staging.keep();
}

TEST_F(TemporaryRegistryTest, ReservedPlaceNamesNothingUntilPublished) {
    TemporaryEntry entry;
    ASSERT_TRUE(entry.reserve());
    EXPECT_EQ(heldTemporaryPlaces(), 1u);
    EXPECT_FALSE(temporaryRegistered(beside));
    removeRegisteredTemporaries();
    EXPECT_TRUE(hostEntryExists(beside));
    // Too long a path, or a NUL in it, is refused: a cut one could name another file.
    errno = 0;
    EXPECT_FALSE(entry.publish(std::string(PATH_MAX, 'x'), TemporaryKind::File));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(entry.publish(beside + std::string(1, '\0') + "x", TemporaryKind::File));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(entry.publish("", TemporaryKind::File));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(entry.publish(beside, TemporaryKind::File));
    EXPECT_TRUE(temporaryRegistered(beside));
    EXPECT_EQ(entry.remove(), TemporaryRemoval::Removed);

    TemporaryEntry unfit;
    EXPECT_FALSE(unfit.add(std::string(PATH_MAX, 'x'), TemporaryKind::File));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(heldTemporaryPlaces(), 0u);
}

TEST_F(TemporaryRegistryTest, RegistrationBeyondTheTableIsRefusedAndNothingIsMade) {
    std::array<TemporaryEntry, temporaryCapacity> held;
    for (std::size_t i = 0; i < held.size(); ++i) {
        ASSERT_TRUE(held[i].add(dir.file("HELD." + std::to_string(i)), TemporaryKind::File));
    }
    TemporaryEntry beyond;
    errno = 0;
    EXPECT_FALSE(beyond.reserve());
    EXPECT_EQ(errno, EMFILE);

    // Every maker of a temporary refuses with the same error and leaves nothing behind.
    PosixFileSystem fileSystem;
    const Result<std::unique_ptr<OutputFile>> replacing =
        fileSystem.createReplacing(dir.file("LIST.3"), dir.file("NEW.TMP"));
    ASSERT_FALSE(replacing);
    EXPECT_EQ(replacing.error().number, EMFILE);
    EXPECT_FALSE(hostEntryExists(dir.file("NEW.TMP")));
    const Result<void> scratch = fileSystem.writeScratchFile(dir.file("SCRATCH"), "bytes");
    ASSERT_FALSE(scratch);
    EXPECT_EQ(scratch.error().number, EMFILE);
    EXPECT_FALSE(hostEntryExists(dir.file("SCRATCH")));
    const Result<std::unique_ptr<TemporaryLink>> link =
        fileSystem.makeTemporaryLink(dir.file("LINK"), beside);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().number, EMFILE);
    EXPECT_FALSE(hostEntryExists(dir.file("LINK")));
    const Result<std::unique_ptr<Temporary>> registered =
        fileSystem.registerTemporary(dir.file("WORK"), TemporaryKind::Folder);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().number, EMFILE);

    // A place let go is taken again.
    held[3].keep();
    EXPECT_TRUE(beyond.add(beside, TemporaryKind::File));
    beyond.keep();
}

TEST_F(TemporaryRegistryTest, FileSystemRegistersByDosPathFoundCaseBlind) {
    // The work file as a tool wrote it, in another letter case, is the one registered.
    ASSERT_EQ(unlink(inFolder.c_str()), 0);
    writeFile(folder + "/file_id.diz", "from a tool");
    PosixFileSystem fileSystem;
    Result<std::unique_ptr<Temporary>> work =
        fileSystem.registerTemporary(dir.file("vx.$$$\\"), TemporaryKind::Folder);
    ASSERT_TRUE(work);
    Result<std::unique_ptr<Temporary>> file =
        fileSystem.registerTemporary(dir.file("VX.$$$\\FILE_ID.DIZ"), TemporaryKind::File);
    ASSERT_TRUE(file);
    EXPECT_TRUE(temporaryRegistered(folder));
    EXPECT_TRUE(temporaryRegistered(folder + "/file_id.diz"));
    fileSystem.removeTemporaries();
    EXPECT_FALSE(hostEntryExists(folder));
    EXPECT_EQ(file->remove(), TemporaryRemoval::Absent);
    // The end of the object is a removal too, which finds nothing now and frees the place.
    EXPECT_EQ(heldTemporaryPlaces(), 1u);
    work = SystemError{ENOENT};
    EXPECT_EQ(heldTemporaryPlaces(), 0u);
}

} // namespace
} // namespace vexlin

/*
 * These tests run the real FileSystem and Folders against a temporary directory on disk and check
 * permission bits through lstat. The fixture gives each test a fresh QTemporaryDir plus the shared
 * real file system, and path() joins names under that folder. Writes go through writeAtomic,
 * writeNew, or a staged file that takes the target's name only at commitStaged. The tests check
 * that no staging sibling is left behind, that a promised no-replace holds, and which mode
 * results. Tests that depend on the umask set it and restore it, and FaultyFileSystem injects a
 * failed folder sync after the rename.
 */
#include "TestSupport.h"

#include "files/FileSystem.h"
#include "files/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace holm;

namespace {

// lstat reports a symbolic link itself rather than its target. Masking with 07777 drops the
// file-type bits, so a regular file at 0100600 gives 0600.
int modeOf(const QString &path)
{
    struct stat st;
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return int(st.st_mode & 07777);
}

class FileSystemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A reference to the process-wide real file system; every fixture test reaches the disk
    // through it.
    FileSystem &fs = FileSystem::real();
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
};

} // namespace

// The second write is shorter than the first, so a leftover tail from the first would show. The
// listing holding only store.json shows that the temporary file used on the way is gone. A file
// created this way gets mode 0600.
TEST_F(FileSystemTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    const QString target = path("store.json");
    fs.writeAtomic(target, QByteArray("first version, longer than the second"));
    fs.writeAtomic(target, QByteArray("second"));
    EXPECT_EQ(fs.readAll(target), QByteArray("second"));
    EXPECT_EQ(fs.list(dir.path()), QStringList{QStringLiteral("store.json")});
    EXPECT_EQ(modeOf(target), 0600);
}

TEST_F(FileSystemTest, AtomicWriteIntoMissingFolderFailsAndKeepsNothing)
{
    // The writer does not create missing folders: the write throws, and "missing" still does not
    // exist afterwards.
    EXPECT_THROW(fs.writeAtomic(path("missing/store.json"), QByteArray("x")), FileError);
    EXPECT_FALSE(fs.exists(path("missing")));
}

TEST_F(FileSystemTest, WriteNewNeverOverwrites)
{
    const QString target = path("restored.txt");
    fs.writeNew(target, QByteArray("original"));
    try {
        fs.writeNew(target, QByteArray("intruder"));
        FAIL() << "an existing file was overwritten";
    } catch (const FileError &e) {
        // The error carries errno EEXIST and names the path in its message.
        EXPECT_EQ(e.errorNumber(), EEXIST);
        EXPECT_TRUE(e.message().contains(target));
    }
    EXPECT_EQ(fs.readAll(target), QByteArray("original"));
}

TEST_F(FileSystemTest, WriteNewRefusesToFollowADanglingSymlink)
{
    const QString link = path("link");
    // The link points at a name that does not exist yet. writeNew must refuse rather than create
    // "elsewhere" through it.
    ASSERT_TRUE(QFile::link(path("elsewhere"), link));
    EXPECT_THROW(fs.writeNew(link, QByteArray("x")), FileError);
    EXPECT_FALSE(fs.exists(path("elsewhere")));
}

TEST_F(FileSystemTest, ReadAllOfMissingFileOrFolderFails)
{
    EXPECT_THROW(fs.readAll(path("nothing")), FileError);
    // A folder is refused just as a missing file is.
    EXPECT_THROW(fs.readAll(dir.path()), FileError);
}

// A named pipe would keep the read waiting for a writer (forever, if none
// comes) and a device might never end: only regular files are read, at once
// refused otherwise, and a link to a regular file still reads.
TEST_F(FileSystemTest, OnlyRegularFilesAreRead)
{
    const QString pipe = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    fs.writeAtomic(path("plain"), QByteArray("plain"));
    ASSERT_TRUE(QFile::link(path("plain"), path("link")));
    // For both targets the refusal gives EINVAL and a message ending with the path. readInto and
    // openForReading refuse them as well.
    for (const QString &target : { pipe, QStringLiteral("/dev/zero") }) {
        SCOPED_TRACE(target.toStdString());
        try {
            fs.readAll(target);
            ADD_FAILURE() << "read";
        } catch (const FileError &e) {
            EXPECT_EQ(e.errorNumber(), EINVAL);
            EXPECT_TRUE(e.message().endsWith(target));
        }
        QByteArray buffer;
        EXPECT_THROW(fs.readInto(target, buffer), FileError);
        EXPECT_THROW(fs.openForReading(target), FileError);
    }
    // A link whose target is a regular file is followed for reading, unlike writeNew above.
    EXPECT_EQ(fs.readAll(path("link")), QByteArray("plain"));
    EXPECT_EQ(fs.openForReading(path("link"))->size(), 5);
}

TEST_F(FileSystemTest, ReadAllKeepsBinaryBytes)
{
    QByteArray bytes;
    // 7 is odd, so char(i * 7) goes through all 256 byte values, zero included. 70000 bytes is
    // more than 65536, so the read cannot stop at a NUL or at a 16-bit size.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7));
    fs.writeAtomic(path("bin"), bytes);
    EXPECT_EQ(fs.readAll(path("bin")), bytes);
    EXPECT_EQ(fs.size(path("bin")), bytes.size());
}

// list gives the bare names of one level, hidden ones included, in byte order.
// listFilesRecursively gives full paths of files only: "sub" itself is absent but "sub/inner" is
// present.
TEST_F(FileSystemTest, ListingIncludesHiddenEntriesOneLevel)
{
    fs.writeNew(path(".hidden"), QByteArray());
    fs.writeNew(path("visible"), QByteArray());
    fs.makeDirectory(path("sub"));
    fs.writeNew(path("sub/inner"), QByteArray());
    EXPECT_EQ(fs.list(dir.path()),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("sub"), QStringLiteral("visible")}));
    EXPECT_EQ(fs.listFilesRecursively(dir.path()),
              (QStringList{path(".hidden"), path("sub/inner"), path("visible")}));
    EXPECT_THROW(fs.list(path("missing")), FileError);
}

TEST_F(FileSystemTest, MakeDirectoryCreatesParentsWithExactPermissions)
{
    // The umask is set just for the call and restored at once. The intermediate folder "a" must
    // come out at 0700 like the last one.
    const mode_t old = ::umask(0077);
    fs.makeDirectory(path("a/b/c"), 0700);
    ::umask(old);
    EXPECT_EQ(modeOf(path("a")), 0700);
    EXPECT_EQ(modeOf(path("a/b/c")), 0700);

    // An existing folder is used unchanged, permissions included.
    ASSERT_EQ(::chmod(QFile::encodeName(path("a/b")).constData(), 0755), 0);
    // An existing folder keeps its 0755 even though 0700 is asked for, and the call does not fail.
    fs.makeDirectory(path("a/b"), 0700);
    EXPECT_EQ(modeOf(path("a/b")), 0755);

    fs.writeNew(path("file"), QByteArray());
    // A path under a regular file cannot be made and throws rather than succeeding quietly.
    EXPECT_THROW(fs.makeDirectory(path("file/sub")), FileError);
}

TEST_F(FileSystemTest, MoveNeverReplacesAnExistingTarget)
{
    fs.writeNew(path("from"), QByteArray("moving"));
    fs.writeNew(path("to"), QByteArray("staying"));
    // Moving onto a taken name fails and both files keep their contents. A free name then takes
    // the file, and the old name is gone.
    EXPECT_THROW(fs.move(path("from"), path("to")), FileError);
    EXPECT_EQ(fs.readAll(path("to")), QByteArray("staying"));
    EXPECT_EQ(fs.readAll(path("from")), QByteArray("moving"));

    fs.move(path("from"), path("moved"));
    EXPECT_FALSE(fs.exists(path("from")));
    EXPECT_EQ(fs.readAll(path("moved")), QByteArray("moving"));
}

TEST_F(FileSystemTest, RemovalOfFilesAndTrees)
{
    fs.makeDirectory(path("tree/deep"));
    fs.writeNew(path("tree/deep/.x"), QByteArray("1"));
    // remove takes a single file or an empty folder; a tree holding even a hidden file makes it
    // throw. Once the path is gone, both removal calls throw rather than treat a missing path as
    // done.
    EXPECT_THROW(fs.remove(path("tree")), FileError);  // not empty
    fs.removeRecursively(path("tree"));
    EXPECT_FALSE(fs.exists(path("tree")));
    EXPECT_THROW(fs.remove(path("tree")), FileError);
    EXPECT_THROW(fs.removeRecursively(path("tree")), FileError);
}

TEST(FoldersTest, ApplicationSupportIsCreatedPrivate)
{
    QTemporaryDir dir;
    // The first argument is the application-support path and the list holds candidate private
    // folders. applicationSupport creates the support folder with mode 0700 and returns its path
    // unchanged.
    Folders folders(dir.filePath(QStringLiteral("data/share")), { dir.filePath(QStringLiteral("run/holmcrest")) });
    const QString support = folders.applicationSupport(FileSystem::real());
    EXPECT_EQ(support, dir.filePath(QStringLiteral("data/share")));
    EXPECT_EQ(modeOf(support), 0700);
}

// The first private folder that is the user's own is used, made private
// (with its parent) when missing; one that others may enter, or a link
// planted under its name, is passed over untouched for the next.
TEST(FoldersTest, PrivateTemporaryIsTheFirstFolderOfTheUsersOwn)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("run/holmcrest"));
    const QString next = dir.filePath(QStringLiteral("cache/KestruneHolmcrest"));
    Folders folders(dir.filePath(QStringLiteral("data")), { first, next });
    // Nothing is made while only asked where the folder is.
    EXPECT_EQ(folders.privateTemporaryPath(), first);
    EXPECT_FALSE(QFileInfo::exists(first));
    // privateTemporary creates the first candidate with mode 0700 and returns it.
    EXPECT_EQ(folders.privateTemporary(), first);
    EXPECT_EQ(modeOf(first), 0700);

    ASSERT_EQ(::chmod(QFile::encodeName(first).constData(), 0777), 0);
    // Opened to 0777, the first candidate is passed over and left at 0777; the next one is created
    // at 0700. privateTemporaryPath then reports the next candidate as well.
    EXPECT_EQ(folders.privateTemporary(), next);
    EXPECT_EQ(folders.privateTemporaryPath(), next);
    EXPECT_EQ(modeOf(first), 0777);
    EXPECT_EQ(modeOf(next), 0700);

    // A folder of the user's own at mode 0700 is put behind a link under the first candidate's
    // name. The link is still passed over and left in place, and nothing is written into the
    // folder it points at.
    const QString target = dir.filePath(QStringLiteral("attacker"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    ASSERT_TRUE(QDir(first).removeRecursively());
    ASSERT_TRUE(QFile::link(target, first));
    EXPECT_EQ(folders.privateTemporary(), next);
    EXPECT_TRUE(QFileInfo(first).isSymLink());
    EXPECT_TRUE(QDir(target).isEmpty());

    // With its only candidate unusable, privateTemporary gives an empty string while
    // privateTemporaryPath still names that candidate.
    Folders none(dir.filePath(QStringLiteral("data")), { first });
    EXPECT_TRUE(none.privateTemporary().isEmpty());
    EXPECT_EQ(none.privateTemporaryPath(), first);
}

TEST(FoldersTest, DefaultPrivateFoldersStartWithTheRuntimeFolder)
{
    // The runtime candidate is XDG_RUNTIME_DIR plus "holmcrest"; without the variable the list
    // starts at the uid-named folder under the temp path. The saved value is restored only if it
    // was non-empty, so an empty variable stays unset afterwards.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    const QString shared = QDir(QDir::tempPath()).filePath(QStringLiteral("holmcrest-%1").arg(::getuid()));
    const QString cache = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                              .filePath(QStringLiteral("KestruneHolmcrest"));
    EXPECT_EQ(
        Folders::defaultPrivateFolders(), QStringList({ QStringLiteral("/run/user/4242/holmcrest"), shared, cache }));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(Folders::defaultPrivateFolders(), QStringList({ shared, cache }));
    if (!saved.isEmpty())
        qputenv("XDG_RUNTIME_DIR", saved);
}

// Contents written in parts: nothing under the target's name until the
// commit, nothing beside it after a drop, and the staged bytes readable for
// a check before they take the name.
TEST_F(FileSystemTest, StagedFilesTakeTheNameOnlyWhenCommitted)
{
    const QString target = path("copy.bin");
    fs.writeAtomic(target, QByteArray("old"));
    ::chmod(QFile::encodeName(target).constData(), 0640);
    {
        const std::unique_ptr<StagedFile> staged = fs.stage(target);
        staged->write("new ");
        staged->write("bytes");
        // size counts every byte written across both writes: 4 + 5 = 9.
        EXPECT_EQ(staged->size(), 9);
        EXPECT_EQ(fs.readAll(target), QByteArray("old"));
        const std::unique_ptr<ReadableFile> back = fs.readBack(*staged);
        QByteArray read(16, '\0');
        // readBack reads the staged bytes, not the target's. Asking for 16 bytes at offset 4 of
        // "new bytes" returns the 5 that are left, "bytes". Its path() still reports the target
        // name.
        EXPECT_EQ(back->readAt(4, read.data(), 16), 5);
        EXPECT_EQ(read.left(5), QByteArray("bytes"));
        EXPECT_EQ(back->path(), target);
        fs.commitStaged(*staged);
    }
    EXPECT_EQ(fs.readAll(target), QByteArray("new bytes"));
    // The replacing file takes the replaced file's 0640, not the 0600 that writeAtomic gives new
    // files.
    EXPECT_EQ(modeOf(target), 0640);

    {
        // The staged file is destroyed without commitStaged. The target stays as it was and the
        // staging file is removed, so the listing shows only copy.bin.
        const std::unique_ptr<StagedFile> dropped = fs.stage(target);
        dropped->write("never seen");
    }
    EXPECT_EQ(fs.readAll(target), QByteArray("new bytes"));
    EXPECT_EQ(fs.list(dir.path()), QStringList { QStringLiteral("copy.bin") });
}

TEST_F(FileSystemTest, NewStagedFilesNeverReplaceAFile)
{
    const QString target = path("restored.txt");
    fs.writeAtomic(target, QByteArray("the user's"));
    try {
        // stageNew checks the name at once and throws EEXIST before any bytes are written.
        fs.stageNew(target);
        FAIL() << "a taken name was staged";
    } catch (const FileError &e) {
        EXPECT_EQ(e.errorNumber(), EEXIST);
    }

    // A file that takes the name while the staged one is written stays, and
    // the staged one goes.
    const QString later = path("later.txt");
    // replaces() is false for stageNew, which never takes the place of a file, even one that
    // appears before the commit.
    const std::unique_ptr<StagedFile> staged = fs.stageNew(later, 0666);
    EXPECT_FALSE(staged->replaces());
    staged->write("restored bytes");
    // A file lands under the name between staging and commit, so the commit throws EEXIST and the
    // newer file stays.
    fs.writeAtomic(later, QByteArray("arrived meanwhile"));
    try {
        fs.commitStaged(*staged);
        FAIL() << "a file that arrived meanwhile was replaced";
    } catch (const FileError &e) {
        EXPECT_EQ(e.errorNumber(), EEXIST);
    }
    EXPECT_EQ(fs.readAll(later), QByteArray("arrived meanwhile"));

    const QString fresh = path("fresh.txt");
    // The asked 0666 less a umask of 022 gives 0644 at commit.
    const mode_t previous = ::umask(022);
    const std::unique_ptr<StagedFile> created = fs.stageNew(fresh, 0666);
    ::umask(previous);
    created->write("restored");
    fs.commitStaged(*created);
    EXPECT_EQ(fs.readAll(fresh), QByteArray("restored"));
    EXPECT_EQ(modeOf(fresh), 0644);
    QStringList expected { QStringLiteral("fresh.txt"), QStringLiteral("later.txt"), QStringLiteral("restored.txt") };
    EXPECT_EQ(fs.list(dir.path()), expected);
}

namespace {

// Finds the staging file beside a target by the pattern ".name.*" among files, hidden ones
// included. It returns an empty string unless exactly one entry matches, so a missing or extra
// staging file makes the caller's check fail.
QString stagedBeside(const QString &folder, const QString &name)
{
    const QStringList found
        = QDir(folder).entryList({ QStringLiteral(".") + name + QStringLiteral(".*") }, QDir::Files | QDir::Hidden);
    return found.size() == 1 ? folder + QLatin1Char('/') + found.first() : QString();
}

} // namespace

// A commit whose rename took effect is a commit: a failed folder sync after
// it is reported as such, never thrown as if the target kept its content.
TEST_F(FileSystemTest, FolderSyncFailureAfterTheRenameIsReportedNotThrown)
{
    // A disk that takes renames but fails to make the folder's entries durable.
    test::FaultyFileSystem unsynced;
    // Every folder sync fails, yet each of the three write forms still renames its file into
    // place.
    unsynced.failOn(test::FaultyFileSystem::SyncFolder);
    const QString replaced = path("store.json");
    fs.writeAtomic(replaced, QByteArray("old"));
    const QString created = path("restored.txt");
    CommitOutcome outcomes[3];
    ASSERT_NO_THROW(outcomes[0] = unsynced.writeAtomic(replaced, QByteArray("new")));
    ASSERT_NO_THROW(outcomes[1] = unsynced.writeNew(created, QByteArray("restored"), 0600));
    const QString third = path("issued.ksd");
    ASSERT_NO_THROW(outcomes[2] = unsynced.writeStaged(third, [](StagedFile &file) { file.write("issued"); }));
    for (const CommitOutcome &outcome : outcomes) {
        EXPECT_FALSE(outcome.durable());
        ASSERT_TRUE(outcome.unsyncedFolder);
        EXPECT_EQ(outcome.unsyncedFolder->errorNumber(), EIO);
    }
    // Read through the real file system, all three contents are in place and the listing shows no
    // staging files.
    EXPECT_EQ(fs.readAll(replaced), QByteArray("new"));
    EXPECT_EQ(fs.readAll(created), QByteArray("restored"));
    EXPECT_EQ(fs.readAll(third), QByteArray("issued"));
    QStringList expected { QStringLiteral("issued.ksd"), QStringLiteral("restored.txt"), QStringLiteral("store.json") };
    EXPECT_EQ(fs.list(dir.path()), expected);
    // The same write through the real file system reports a durable commit.
    EXPECT_TRUE(fs.writeAtomic(replaced, QByteArray("synced")).durable());
}

// Whatever mode a new file is asked for, its staged form is the owner's
// alone until it takes its name with the asked mode less the umask; a
// replacing one takes the replaced file's mode only then.
TEST_F(FileSystemTest, StagedFilesAreTheOwnersAloneUntilCommitted)
{
    // The umask stays at 022 for both stagings and is restored only at the end.
    const mode_t previous = ::umask(022);
    const QString fresh = path("fresh.txt");
    const std::unique_ptr<StagedFile> created = fs.stageNew(fresh, 0666);
    created->write("plaintext");
    EXPECT_EQ(modeOf(stagedBeside(dir.path(), QStringLiteral("fresh.txt"))), 0600);
    fs.commitStaged(*created);
    EXPECT_EQ(modeOf(fresh), 0644);

    const QString shared = path("shared.txt");
    fs.writeAtomic(shared, QByteArray("old"));
    ::chmod(QFile::encodeName(shared).constData(), 0644);
    const std::unique_ptr<StagedFile> replacing = fs.stage(shared);
    replacing->write("new");
    EXPECT_EQ(modeOf(stagedBeside(dir.path(), QStringLiteral("shared.txt"))), 0600);
    fs.commitStaged(*replacing);
    // The replaced file's 0644 is applied at the commit, although the staged form was 0600.
    EXPECT_EQ(modeOf(shared), 0644);
    ::umask(previous);
}

// A staged file that a write still holds is in use and stays; one that a
// stopped write left behind goes; a symbolic link is never followed.
TEST_F(FileSystemTest, OnlyAbandonedStagedFilesAreRemoved)
{
    const std::unique_ptr<StagedFile> writing = fs.stageNew(path("busy.txt"), 0600);
    writing->write("in progress");
    const QString busy = stagedBeside(dir.path(), QStringLiteral("busy.txt"));
    ASSERT_FALSE(busy.isEmpty());
    // The staging file is still held by the live StagedFile, so it is reported as not removed and
    // stays on disk.
    EXPECT_FALSE(fs.removeIfAbandoned(busy));
    EXPECT_TRUE(QFile::exists(busy));
    fs.commitStaged(*writing);
    EXPECT_EQ(fs.readAll(path("busy.txt")), QByteArray("in progress"));

    // A file written directly under a staging-style name, held by no write, counts as abandoned
    // and is removed. A name that does not exist also gives true.
    const QString left = path(".left.txt.Ab12Cd");
    test::writeFile(left, "left by a stop");
    EXPECT_TRUE(fs.removeIfAbandoned(left));
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(fs.removeIfAbandoned(path(".gone.txt.Ab12Cd")));

    const QString kept = path("kept.txt");
    test::writeFile(kept, "the user's");
    // A link under a staging-style name gives false and is left in place, and the file it points
    // at keeps its content.
    const QString link = path(".link.txt.Ab12Cd");
    ASSERT_TRUE(QFile::link(kept, link));
    EXPECT_FALSE(fs.removeIfAbandoned(link));
    EXPECT_EQ(fs.readAll(kept), QByteArray("the user's"));
}

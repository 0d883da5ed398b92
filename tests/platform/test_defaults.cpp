// The defaults file: written whole or not at all, and in the form QSettings
// reads and writes, so earlier versions' files keep working.
#include "TestSupport.h"

#include "defaults/Defaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace holm;
using namespace holm::test;

namespace {

struct FullDisk {
    const char *label;
    // 0: a real short write (a file-size limit) and then the failure;
    // otherwise the error the staged write's commit fails with.
    int injected;
};

void PrintTo(const FullDisk &row, std::ostream *os)
{
    *os << row.label;
}

class DefaultsOnAFullDisk : public ::testing::TestWithParam<FullDisk> { };

} // namespace

// A change that cannot be written whole leaves the previous file as it was,
// says so, and changes nothing this or the next start reads; once the disk
// has room again the same change goes through.
TEST_P(DefaultsOnAFullDisk, LeavesThePreviousFileWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    FaultyFileSystem fs;
    Defaults defaults(file, fs);
    // Enough already stored that the new file cannot fit under the limit.
    const QString note = QStringLiteral("holm.vault.staged-writes.v1/p1-other");
    ASSERT_TRUE(defaults.setValue(
        note, QStringList { dir.filePath(QString(2000, QLatin1Char('n'))), QStringLiteral("1"), QStringLiteral("2") }));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("holm.language"), QStringLiteral("ko")));
    const QByteArray before = readFile(file);
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    {
        std::optional<WriteLimit> limit;
        if (GetParam().injected == 0)
            limit.emplace(1024);
        else
            fs.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("defaults.ini"), -1, GetParam().injected);
        EXPECT_FALSE(defaults.setValue(QStringLiteral("holm.language"), QStringLiteral("ja")));
        EXPECT_FALSE(defaults.setValue(
            QStringLiteral("holm.vault.staged-writes.v1/p2-mine"), QStringList { QStringLiteral("a") }));
        // (Removing makes the file smaller: it fits under the limit.)
        if (GetParam().injected != 0) {
            EXPECT_FALSE(defaults.remove(note));
        }
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), entries);
    EXPECT_EQ(defaults.string(QStringLiteral("holm.language")), QStringLiteral("ko"));
    EXPECT_EQ(Defaults(file).string(QStringLiteral("holm.language")), QStringLiteral("ko"));
    EXPECT_EQ(Defaults(file).childKeys(QStringLiteral("holm.vault.staged-writes.v1")),
        QStringList { QStringLiteral("p1-other") });

    fs.clearFailures();
    EXPECT_TRUE(defaults.setValue(QStringLiteral("holm.language"), QStringLiteral("ja")));
    EXPECT_EQ(Defaults(file).string(QStringLiteral("holm.language")), QStringLiteral("ja"));
}

INSTANTIATE_TEST_SUITE_P(Defaults, DefaultsOnAFullDisk,
    ::testing::Values(
        FullDisk { "ShortWriteThenFailure", 0 }, FullDisk { "NoSpace", ENOSPC }, FullDisk { "InputOutputError", EIO }),
    [](const ::testing::TestParamInfo<FullDisk> &info) { return std::string(info.param.label); });

// A file that is there but cannot be read is never written over: its other
// settings would be lost.
TEST(DefaultsFile, AnUnreadableFileIsNeverReplaced)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    writeFile(file, "[General]\nholm.language=ru\n");
    FaultyFileSystem fs;
    fs.failOn(FaultyFileSystem::Read, QStringLiteral("defaults.ini"));
    Defaults defaults(file, fs);
    EXPECT_FALSE(defaults.setValue(QStringLiteral("holm.language"), QStringLiteral("en")));
    EXPECT_FALSE(defaults.remove(QStringLiteral("holm.language")));
    EXPECT_EQ(readFile(file), QByteArray("[General]\nholm.language=ru\n"));
}

// When the disk fills partway through its write, QSettings can put the cut
// short file in place and still report no error. Those bytes are never
// stored, and nothing in the file changes.
TEST(DefaultsFile, AWriteCutShortIsNeverStored)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    // Long enough that the lock file fits wherever the file fits.
    const QByteArray before = "[General]\nholm.language=" + QByteArray(256, 'r') + '\n';
    writeFile(file, before);
    Defaults defaults(file);
    {
        // Room for the file as it is, not for it with the new key.
        const WriteLimit limit(before.size() + 16);
        EXPECT_FALSE(defaults.setValue(QStringLiteral("holm.note"), QString(64, QLatin1Char('n'))));
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_FALSE(defaults.contains(QStringLiteral("holm.note")));
    EXPECT_FALSE(Defaults(file).contains(QStringLiteral("holm.note")));
}

// Values of every shape this application stores, some with the characters
// the format must escape: what one side writes, the other reads back the same.
TEST(DefaultsFile, ReadsAndWritesWhatQSettingsDoes)
{
    struct Row {
        const char *key;
        QVariant value;
    };
    const Row rows[] = {
        { "holm.language", QStringLiteral("hi") },
        { "holm.referral.claimed.v1", true },
        { "com.kestrune.holmcrest.endpoint-id", QStringLiteral("ep_macos_ABC/=") },
        { "holm.vault.staged-writes.v1/p12-a",
            QStringList { QStringLiteral("/home/민지/보고서 (최종); 1,2=\"3\"\\.bin"), QStringLiteral("66306"),
                QStringLiteral("1234567890123") } },
        { "holm.vault.staged-writes.v1/p12-b",
            QStringList { QStringLiteral(" padded "), QString(), QStringLiteral("@at") } },
        { "holm.vault.pending-issuance-credits.v1", QStringList { QStringLiteral("only") } },
        { "holm.vault.empty", QStringList {} },
        { "holm.text.controls",
            QString::fromUtf8("tab\there\nnew\x01"
                              "1A\x7f"
                              "end \xF0\x9F\x98\x80") },
        { "holm.text.at", QStringLiteral("@Invalid()") },
        { "holm.text.empty", QString() },
        { "group with space/key with space", QStringLiteral("v") },
    };
    const auto expected = [](const QVariant &value) {
        // As QSettings gives them back: a list of one as its string, an
        // empty list as no value, anything else as text.
        if (value.typeId() == QMetaType::QStringList) {
            const QStringList list = value.toStringList();
            if (list.isEmpty())
                return QVariant();
            if (list.size() == 1)
                return QVariant(list.first());
            return value;
        }
        return QVariant(value.toString());
    };

    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.ini"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.ini"));
    {
        Defaults defaults(ours);
        QSettings settings(theirs, QSettings::IniFormat);
        for (const Row &row : rows) {
            ASSERT_TRUE(defaults.setValue(QString::fromLatin1(row.key), row.value)) << row.key;
            settings.setValue(QString::fromLatin1(row.key), row.value);
        }
    }
    const QSettings readByQt(ours, QSettings::IniFormat);
    const Defaults readByUs(theirs);
    for (const Row &row : rows) {
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(readByQt.value(key), expected(row.value)) << row.key;
        EXPECT_EQ(readByUs.value(key), expected(row.value)) << row.key;
        EXPECT_TRUE(readByUs.contains(key)) << row.key;
    }
    EXPECT_EQ(readByUs.childKeys(QStringLiteral("holm.vault.staged-writes.v1")),
        (QStringList { QStringLiteral("p12-a"), QStringLiteral("p12-b") }));
    // The same text as QSettings writes, so a file goes back and forth
    // between versions unchanged.
    EXPECT_EQ(readFile(ours), readFile(theirs));
}

// A value of a kind this application never writes is carried over byte for
// byte when another key changes.
TEST(DefaultsFile, KeepsValuesItDoesNotKnow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("window/geometry"), QByteArray("\x01\x02\xff", 3));
        settings.setValue(QStringLiteral("window/size"), QSize(640, 480));
    }
    Defaults defaults(file);
    ASSERT_TRUE(defaults.setValue(QStringLiteral("holm.language"), QStringLiteral("zh")));
    const QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("window/geometry")).toByteArray(), QByteArray("\x01\x02\xff", 3));
    EXPECT_EQ(settings.value(QStringLiteral("window/size")).toSize(), QSize(640, 480));
    EXPECT_EQ(settings.value(QStringLiteral("holm.language")).toString(), QStringLiteral("zh"));
}

namespace {

const QString kLanguage = QStringLiteral("holm.language");
const QString kNotes = QStringLiteral("holm.vault.staged-writes.v1");

// Folders and files below folder, recursively, by their relative paths.
QStringList contentsOf(const QString &folder)
{
    QStringList names;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

// Records, whenever the defaults file is about to take its new content, what
// a stop at that moment would leave: what the temporary folder holds, and
// everything beside the file in its folder other than the file and its lock.
class StopAtCommit : public FaultyFileSystem {
public:
    CommitOutcome writeAtomic(const QString &path, const QByteArray &data) override
    {
        temporaryAtCommit = contentsOf(QDir::tempPath());
        const QFileInfo file(path);
        const QDir folder(file.absolutePath());
        QDir(keptBeside.path()).removeRecursively();
        QDir().mkpath(keptBeside.path());
        besideAtCommit.clear();
        for (const QString &name : contentsOf(folder.path())) {
            if (name == file.fileName() || name == file.fileName() + QStringLiteral(".lock"))
                continue;
            besideAtCommit.append(name);
            const QFileInfo entry(folder.filePath(name));
            const QString copy = QDir(keptBeside.path()).filePath(name);
            if (entry.isDir())
                QDir().mkpath(copy);
            else
                QFile::copy(entry.filePath(), copy);
        }
        return FaultyFileSystem::writeAtomic(path, data);
    }

    // Puts back into folder what besideAtCommit lists, as the stop left it.
    void leaveAsStopped(const QString &folder) const
    {
        for (const QString &name : besideAtCommit) {
            const QFileInfo entry(QDir(keptBeside.path()).filePath(name));
            const QString back = QDir(folder).filePath(name);
            if (entry.isDir())
                QDir().mkpath(back);
            else
                QFile::copy(entry.filePath(), back);
        }
    }

    QStringList temporaryAtCommit;
    QStringList besideAtCommit;
    QTemporaryDir keptBeside;
};

// Points TMPDIR at a folder of the test's own while it lives.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder()
    {
        if (qEnvironmentVariableIsSet("TMPDIR"))
            m_previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_folder.path()));
    }
    ~OwnTemporaryFolder()
    {
        if (m_previous)
            qputenv("TMPDIR", *m_previous);
        else
            qunsetenv("TMPDIR");
    }
    OwnTemporaryFolder(const OwnTemporaryFolder &) = delete;
    OwnTemporaryFolder &operator=(const OwnTemporaryFolder &) = delete;

private:
    QTemporaryDir m_folder;
    std::optional<QByteArray> m_previous;
};

} // namespace

// The start reads the language and the notes of staged writes with nothing
// but the defaults file, and changes need nothing but its folder: a system
// temporary folder that cannot be used changes neither.
TEST(DefaultsFile, NeedNothingOfTheTemporaryFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Settings"));
    const QString file = folder + QStringLiteral("/defaults.ini");
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(kLanguage, QStringLiteral("ja"));
        settings.setValue(kNotes + QStringLiteral("/p12-a"),
            QStringList { dir.filePath(QStringLiteral(".report.txt.Ab12Cd")), QStringLiteral("66306"),
                QStringLiteral("1234567") });
    }
    const UnusableTemporaryFolder noTemporaryFolder;

    const Defaults atStart(file);
    EXPECT_EQ(atStart.string(kLanguage), QStringLiteral("ja"));
    EXPECT_EQ(atStart.childKeys(kNotes), QStringList { QStringLiteral("p12-a") });

    Defaults defaults(file);
    EXPECT_TRUE(defaults.setValue(kLanguage, QStringLiteral("ru")));
    EXPECT_TRUE(defaults.remove(kNotes + QStringLiteral("/p12-a")));
    EXPECT_EQ(defaults.string(kLanguage), QStringLiteral("ru"));
    EXPECT_EQ(Defaults(file).string(kLanguage), QStringLiteral("ru"));
    EXPECT_TRUE(Defaults(file).childKeys(kNotes).isEmpty());
    EXPECT_EQ(contentsOf(folder), QStringList { QStringLiteral("defaults.ini") });
}

// A stop in the middle of a change leaves nothing of the defaults in the
// temporary folder. What it leaves beside the file is never read as the
// defaults, and the next change clears it away.
TEST(DefaultsFile, AStoppedChangeLeavesNothingThatIsReadOrKept)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Settings"));
    const QString file = folder + QStringLiteral("/defaults.ini");
    StopAtCommit fs;
    const OwnTemporaryFolder temporary;
    Defaults defaults(file, fs);
    ASSERT_TRUE(defaults.setValue(kLanguage, QStringLiteral("ko")));
    const QByteArray before = readFile(file);

    // Stopped just before the new content takes the file's name.
    fs.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("defaults.ini"));
    EXPECT_FALSE(defaults.setValue(kLanguage, QStringLiteral("ja")));
    fs.clearFailures();
    EXPECT_TRUE(fs.temporaryAtCommit.isEmpty()) << fs.temporaryAtCommit.join(QLatin1Char(' ')).toStdString();
    ASSERT_FALSE(fs.besideAtCommit.isEmpty());
    fs.leaveAsStopped(folder);
    ASSERT_NE(contentsOf(folder), QStringList { QStringLiteral("defaults.ini") });

    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(Defaults(file).string(kLanguage), QStringLiteral("ko"));

    Defaults next(file);
    EXPECT_TRUE(next.setValue(kLanguage, QStringLiteral("en")));
    EXPECT_EQ(contentsOf(folder), QStringList { QStringLiteral("defaults.ini") });
    EXPECT_EQ(Defaults(file).string(kLanguage), QStringLiteral("en"));
}

// Every read takes the file as it is now, also when another copy of the
// application has just replaced it with text of the same length, however
// quickly the reads follow one another.
TEST(DefaultsFile, EveryReadTakesTheFileAsItIsNow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    const Defaults watching(file);
    for (int i = 0; i < 20; ++i) {
        const QString key = QStringLiteral("p%1").arg(i % 2 ? QLatin1Char('a') : QLatin1Char('b'));
        const QString language = i % 2 ? QStringLiteral("ja") : QStringLiteral("ko");
        writeFile(file,
            "[General]\nholm.language=" + language.toLatin1() + "\n[holm.vault.staged-writes.v1]\n" + key.toLatin1()
                + "=x\n");
        EXPECT_EQ(Defaults(file).string(kLanguage), language) << i;
        EXPECT_EQ(watching.childKeys(kNotes), QStringList { key }) << i;
    }
}

namespace {

void makeLink(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

// What a link holds, as it was made; empty when path is no link.
QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, n)) : QString();
}

// A home whose settings file is a link, as dotfile managers keep one.
struct LinkedDefaults {
    const char *label;
    // Links made in this order: (link, target as written in the link), both
    // relative to the home, but a target starting with '/' is made absolute.
    std::vector<std::pair<const char *, const char *>> links;
    // The settings file the defaults are opened by, a link.
    const char *settings;
    // The file at the end of the chain.
    const char *target;
    // Whether the target is there before the first change.
    bool targetThere = true;
};

void PrintTo(const LinkedDefaults &row, std::ostream *os)
{
    *os << row.label;
}

class DefaultsThroughALink : public ::testing::TestWithParam<LinkedDefaults> { };

QStringList entriesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// A change keeps the user's link, and the file it leads to takes the
// change, whole and with its own permissions, and so does the next read.
// Nothing stays beside the link or the target.
TEST_P(DefaultsThroughALink, KeepsTheLinkAndChangesItsTarget)
{
    const LinkedDefaults &row = GetParam();
    QTemporaryDir home;
    const auto at = [&](const char *relative) { return home.filePath(QString::fromUtf8(relative)); };
    const auto written
        = [&](const char *target) { return target[0] == '/' ? at(target + 1) : QString::fromUtf8(target); };
    QDir().mkpath(at("dotfiles/kestrune"));
    if (row.targetThere) {
        writeFile(at(row.target), "[General]\nholm.language=ko\n");
        ASSERT_EQ(::chmod(QFile::encodeName(at(row.target)).constData(), 0640), 0);
    }
    for (const auto &[link, target] : row.links)
        ASSERT_NO_FATAL_FAILURE(makeLink(written(target), at(link)));
    const QString settingsFile = at(row.settings);
    const QString settingsFolder = QFileInfo(QFileInfo(settingsFile).absolutePath()).canonicalFilePath();
    const QString targetFolder = QFileInfo(QFileInfo(at(row.target)).absolutePath()).canonicalFilePath();
    ASSERT_FALSE(settingsFolder.isEmpty());
    ASSERT_FALSE(targetFolder.isEmpty());
    const QStringList besideSettings = entriesIn(settingsFolder);
    QStringList besideTarget = entriesIn(targetFolder);
    if (!row.targetThere) {
        besideTarget.append(QFileInfo(at(row.target)).fileName());
        besideTarget.sort();
    }

    Defaults defaults(settingsFile);
    EXPECT_FALSE(defaults.readFailed());
    EXPECT_EQ(defaults.string(kLanguage), row.targetThere ? std::optional(QStringLiteral("ko")) : std::nullopt);
    ASSERT_TRUE(defaults.setValue(kLanguage, QStringLiteral("ja")));
    ASSERT_TRUE(
        defaults.setValue(kNotes + QStringLiteral("/p1-a"), QStringList { QStringLiteral("x"), QStringLiteral("1") }));
    ASSERT_TRUE(defaults.remove(kNotes + QStringLiteral("/p1-a")));

    for (const auto &[link, target] : row.links) {
        EXPECT_TRUE(QFileInfo(at(link)).isSymLink()) << link;
        EXPECT_EQ(linkText(at(link)), written(target)) << link;
    }
    EXPECT_EQ(QSettings(at(row.target), QSettings::IniFormat).value(kLanguage), QStringLiteral("ja"));
    EXPECT_EQ(Defaults(settingsFile).string(kLanguage), QStringLiteral("ja"));
    EXPECT_TRUE(Defaults(settingsFile).childKeys(kNotes).isEmpty());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(at(row.target)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, row.targetThere ? 0640u : 0600u);
    EXPECT_EQ(entriesIn(settingsFolder), besideSettings);
    EXPECT_EQ(entriesIn(targetFolder), besideTarget);
}

INSTANTIATE_TEST_SUITE_P(Defaults, DefaultsThroughALink,
    ::testing::Values(
        LinkedDefaults { "OneLinkDeep", { { ".config/Kestrune/Holmcrest.conf", "/dotfiles/kestrune/Holmcrest.conf" } },
            ".config/Kestrune/Holmcrest.conf", "dotfiles/kestrune/Holmcrest.conf" },
        LinkedDefaults { "TwoLinksDeep",
            { { "dotfiles/current.conf", "kestrune/Holmcrest.conf" },
                { ".config/Kestrune/Holmcrest.conf", "/dotfiles/current.conf" } },
            ".config/Kestrune/Holmcrest.conf", "dotfiles/kestrune/Holmcrest.conf" },
        // ".." in a link inside a linked folder goes up from where that
        // folder really is, as the system reads it, not from the link's name.
        LinkedDefaults { "RelativeInsideALinkedFolder",
            { { ".config/Kestrune", "/dotfiles/kestrune" }, { ".config/Kestrune/Holmcrest.conf", "../shared.conf" } },
            ".config/Kestrune/Holmcrest.conf", "dotfiles/shared.conf" },
        LinkedDefaults { "ToAFileYetToBeMade",
            { { ".config/Kestrune/Holmcrest.conf", "/dotfiles/kestrune/Holmcrest.conf" } },
            ".config/Kestrune/Holmcrest.conf", "dotfiles/kestrune/Holmcrest.conf", false }),
    [](const ::testing::TestParamInfo<LinkedDefaults> &info) { return std::string(info.param.label); });

// Two running copies, one reaching the file through a link and the other
// by its own name, change it at once: each change goes onto the other's, as
// the lock they share is the one of the file that is written.
TEST(DefaultsFile, ChangesThroughALinkAndByNameWaitForEachOther)
{
    QTemporaryDir home;
    const QString target = home.filePath(QStringLiteral("dotfiles/kestrune/Holmcrest.conf"));
    const QString link = home.filePath(QStringLiteral(".config/Kestrune/Holmcrest.conf"));
    writeFile(target, "[General]\nholm.language=ko\n");
    ASSERT_NO_FATAL_FAILURE(makeLink(target, link));
    constexpr int kChanges = 40;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Defaults throughLink(link);
        bool ok = true;
        for (int i = 0; i < kChanges && ok; ++i)
            ok = throughLink.setValue(QStringLiteral("link/k%1").arg(i), i);
        ::_exit(ok ? 0 : 1);
    }
    Defaults byName(target);
    for (int i = 0; i < kChanges; ++i)
        EXPECT_TRUE(byName.setValue(QStringLiteral("name/k%1").arg(i), i)) << i;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Defaults after(link);
    EXPECT_EQ(after.childKeys(QStringLiteral("link")).size(), kChanges);
    EXPECT_EQ(after.childKeys(QStringLiteral("name")).size(), kChanges);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A link to a file in a folder that is not there (a dotfiles folder not yet
// checked out): the change is refused and says so, and nothing is made, the
// link kept.
TEST(DefaultsFile, ALinkIntoAMissingFolderIsKeptAndRefused)
{
    QTemporaryDir home;
    const QString link = home.filePath(QStringLiteral(".config/Kestrune/Holmcrest.conf"));
    ASSERT_NO_FATAL_FAILURE(makeLink(home.filePath(QStringLiteral("dotfiles/kestrune/Holmcrest.conf")), link));
    Defaults defaults(link);
    EXPECT_FALSE(defaults.readFailed());
    EXPECT_FALSE(defaults.setValue(kLanguage, QStringLiteral("ja")));
    EXPECT_FALSE(defaults.contains(kLanguage));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("dotfiles"))));
    EXPECT_EQ(entriesIn(QFileInfo(link).absolutePath()), QStringList { QStringLiteral("Holmcrest.conf") });
}

// A settings file that is there and cannot be read, whoever runs the test:
// it is said to be so, and never written over.
TEST(DefaultsFile, AFileThatCannotBeReadAtAllIsSaidToBeSo)
{
    QTemporaryDir dir;
    const QString folderInItsPlace = dir.filePath(QStringLiteral("folder.ini"));
    QDir().mkpath(folderInItsPlace + QStringLiteral("/inside"));
    const QString loop = dir.filePath(QStringLiteral("loop.ini"));
    ASSERT_NO_FATAL_FAILURE(makeLink(QStringLiteral("loop.ini"), loop));
    for (const QString &file : { folderInItsPlace, loop }) {
        SCOPED_TRACE(file.toStdString());
        Defaults defaults(file);
        EXPECT_TRUE(defaults.readFailed());
        EXPECT_FALSE(defaults.setValue(kLanguage, QStringLiteral("en")));
        EXPECT_TRUE(defaults.readFailed());
    }
    EXPECT_TRUE(QFileInfo(folderInItsPlace + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(linkText(loop), QStringLiteral("loop.ini"));
    EXPECT_FALSE(Defaults(dir.filePath(QStringLiteral("none-yet.ini"))).readFailed());
}

namespace {

// How a machine refuses the memory file that reads hand QSettings.
struct NoMemoryFile {
    const char *label;
    int error;
};

void PrintTo(const NoMemoryFile &row, std::ostream *os)
{
    *os << row.label;
}

class DefaultsWithoutAMemoryFile : public ::testing::TestWithParam<NoMemoryFile> { };

} // namespace

// Without a memory file to hand QSettings, the defaults are read and changed
// through the scratch folder beside the file, and need nothing else: not the
// system temporary folder; every read takes the file as it is now, and
// nothing stays beside it.
TEST_P(DefaultsWithoutAMemoryFile, AreReadAndChangedBesideTheFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Settings"));
    const QString file = folder + QStringLiteral("/defaults.ini");
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(kLanguage, QStringLiteral("ja"));
        settings.setValue(kNotes + QStringLiteral("/p12-a"),
            QStringList { dir.filePath(QStringLiteral(".report.txt.Ab12Cd")), QStringLiteral("66306"),
                QStringLiteral("1234567") });
    }
    const UnusableTemporaryFolder noTemporaryFolder;
    FaultyFileSystem fs;
    fs.failOn(FaultyFileSystem::InMemory, {}, -1, GetParam().error);

    const Defaults atStart(file, fs);
    EXPECT_FALSE(atStart.readFailed());
    EXPECT_EQ(atStart.string(kLanguage), QStringLiteral("ja"));
    EXPECT_EQ(atStart.childKeys(kNotes), QStringList { QStringLiteral("p12-a") });

    Defaults defaults(file, fs);
    EXPECT_TRUE(defaults.setValue(kLanguage, QStringLiteral("ru")));
    EXPECT_TRUE(defaults.remove(kNotes + QStringLiteral("/p12-a")));
    EXPECT_EQ(Defaults(file, fs).string(kLanguage), QStringLiteral("ru"));
    EXPECT_TRUE(atStart.childKeys(kNotes).isEmpty());
    EXPECT_EQ(contentsOf(folder), QStringList { QStringLiteral("defaults.ini") });

    // Same length, quick after one another: each read is of the new text.
    for (int i = 0; i < 20; ++i) {
        const QByteArray key = i % 2 ? "pa" : "pb";
        const QString language = i % 2 ? QStringLiteral("ja") : QStringLiteral("ko");
        writeFile(file,
            "[General]\nholm.language=" + language.toLatin1() + "\n[holm.vault.staged-writes.v1]\n" + key + "=x\n");
        EXPECT_EQ(Defaults(file, fs).string(kLanguage), language) << i;
        EXPECT_EQ(atStart.childKeys(kNotes), QStringList { QString::fromLatin1(key) }) << i;
    }
    EXPECT_EQ(contentsOf(folder), QStringList { QStringLiteral("defaults.ini") });
}

INSTANTIATE_TEST_SUITE_P(Defaults, DefaultsWithoutAMemoryFile,
    ::testing::Values(NoMemoryFile { "MemfdRefusedBySeccomp", EPERM }, NoMemoryFile { "MemfdUnknown", ENOSYS },
        NoMemoryFile { "NoProcToNameIt", ENOENT }),
    [](const ::testing::TestParamInfo<NoMemoryFile> &info) { return std::string(info.param.label); });

namespace {

// Exit status of a child that could not make the machine it was to run on.
constexpr int kNoSuchMachine = 77;

// This process from now on has no /proc: a mount namespace of its own with
// an empty folder mounted there. False when the system does not allow it.
bool withoutProc()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0 && !QFileInfo::exists(QStringLiteral("/proc/self"));
}

// This process from now on is refused memfd_create, as a seccomp filter of
// a sandbox refuses it.
bool withoutMemfd()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_memfd_create, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = { static_cast<unsigned short>(std::size(filter)), filter };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
        && ::memfd_create("probe", MFD_CLOEXEC) < 0;
}

// Whether makeMachine can be run here: a child process tries it.
bool canMake(bool (*makeMachine)())
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(makeMachine() ? 0 : kNoSuchMachine);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads and changes the defaults on the machine makeMachine makes of this
// process, and exits 0 when each step gave what it should. Run in a process
// started afresh (a death test's): Qt notes once per process whether /proc
// is there, so nothing may have written through QSaveFile before.
[[noreturn]] void readAndChangeOn(bool (*makeMachine)())
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Settings"));
    const QString file = folder + QStringLiteral("/defaults.ini");
    writeFile(file, "[General]\nholm.language=ja\n\n[holm.vault.staged-writes.v1]\np12-a=x, 1\n");
    if (!makeMachine())
        ::_exit(kNoSuchMachine);
    const Defaults atStart(file);
    Defaults defaults(file);
    const bool ok = !atStart.readFailed() && atStart.string(kLanguage) == QStringLiteral("ja")
        && atStart.childKeys(kNotes) == QStringList { QStringLiteral("p12-a") }
        && defaults.setValue(kLanguage, QStringLiteral("ru")) && defaults.remove(kNotes + QStringLiteral("/p12-a"))
        && Defaults(file).string(kLanguage) == QStringLiteral("ru") && atStart.childKeys(kNotes).isEmpty()
        && contentsOf(folder) == QStringList { QStringLiteral("defaults.ini") }
        && readFile(file).contains("holm.language=ru");
    ::_exit(ok ? 0 : 1);
}

} // namespace

// The same on such machines for real: the memory file's own checks find
// that it cannot be made or named, and the defaults are read and changed
// beside the file.
TEST(DefaultsFile, AreReadAndChangedWithoutProcOrMemfd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!canMake(&withoutProc) || !canMake(&withoutMemfd))
        GTEST_SKIP() << "the system does not let a test take /proc or memfd_create away";
    EXPECT_EXIT(readAndChangeOn(&withoutProc), ::testing::ExitedWithCode(0), "") << "no /proc";
    EXPECT_EXIT(readAndChangeOn(&withoutMemfd), ::testing::ExitedWithCode(0), "") << "memfd_create refused";
}

// At the descriptor limit with one to spare, the memory file takes it and
// QSettings has none left to open it by name: the read goes beside the
// file, which needs one descriptor at a time. (A change needs more at once,
// its lock among them, and is refused there.)
TEST(DefaultsFile, AreReadWithOneDescriptorToSpare)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Settings/defaults.ini"));
    writeFile(file, "[General]\nholm.language=ja\n\n[holm.vault.staged-writes.v1]\np12-a=x, 1\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The undefined-behaviour sanitizer opens a pipe the first time it
        // checks an object's type: reads both ways have it done before the
        // descriptors run out.
        FaultyFileSystem noMemoryFile;
        noMemoryFile.failOn(FaultyFileSystem::InMemory);
        Defaults(file).readFailed();
        Defaults(file, noMemoryFile).readFailed();
        // Every descriptor below the limit in use but one.
        struct rlimit limit { };
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        int last = -1;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            last = fd;
        if (last < 0)
            ::_exit(kNoSuchMachine);
        ::close(last);
        const Defaults atStart(file);
        const bool ok = !atStart.readFailed() && atStart.string(kLanguage) == QStringLiteral("ja")
            && atStart.childKeys(kNotes) == QStringList { QStringLiteral("p12-a") }
            && contentsOf(QFileInfo(file).absolutePath()) == QStringList { QStringLiteral("defaults.ini") };
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Another running copy's changes clear every scratch folder they find beside
// the file: never the one a read without a memory file is reading from at
// that moment, which would read as no defaults at all.
TEST(DefaultsFile, AReadBesideTheFileIsNotClearedByAnotherCopysChange)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Settings/defaults.ini"));
    ASSERT_TRUE(Defaults(file).setValue(kLanguage, QStringLiteral("ko")));
    // Padding, so each read's copy takes a while to write and read.
    ASSERT_TRUE(Defaults(file).setValue(QStringLiteral("holm.padding"), QString(64 * 1024, QLatin1Char('p'))));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Defaults other(file);
        bool ok = true;
        for (int i = 0; i < 150 && ok; ++i)
            ok = other.setValue(kLanguage, i % 2 ? QStringLiteral("ja") : QStringLiteral("ko"));
        ::_exit(ok ? 0 : 1);
    }
    FaultyFileSystem fs;
    fs.failOn(FaultyFileSystem::InMemory, {}, -1, ENOSYS);
    int reads = 0;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        ASSERT_GE(done, 0);
        const Defaults defaults(file, fs);
        ++reads;
        ASSERT_FALSE(defaults.readFailed()) << reads;
        ASSERT_TRUE(
            defaults.string(kLanguage) == QStringLiteral("ko") || defaults.string(kLanguage) == QStringLiteral("ja"))
            << "read " << reads << " found no language";
        if (done == pid)
            break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

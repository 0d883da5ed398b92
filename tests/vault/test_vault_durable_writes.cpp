// Files the vault writes for the user appear whole or not at all, whatever
// stops the program, under names of any allowed length; what an interrupted
// write leaves in the vault folder is cleared at the next start.

#include "VaultTestSupport.h"

#include "vault/VaultStoreCodec.h"

#include "defaults/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace holm;
using namespace holm::test;

namespace {

class VaultDurableWrites : public VaultTest {
protected:
    // Runs step in a child process that the system kills (SIGXFSZ) as soon as
    // it writes past the first 4 KiB of any file: a stop in the middle of
    // writing a larger file, with no chance to clean up.
    static void runUntilKilledMidWrite(const std::function<void()> &step)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const struct rlimit noCore = { 0, 0 };
            ::setrlimit(RLIMIT_CORE, &noCore);
            const struct rlimit limit = { 4096, 4096 };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_DFL);
            step();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the step finished without writing past the limit";
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    }

    // Cloaks or protects original, the vault's only entry, and gives the
    // restore of that entry, which takes its target from the save panel.
    void sealForRestore(bool cloaked, const QString &original, std::function<void()> &restore)
    {
        if (cloaked) {
            cloak(original, QStringLiteral("diary"));
            ASSERT_EQ(vault().cloakedRecords().size(), 1) << status().toStdString();
            const CloakedFileRecord record = vault().cloakedRecords().first();
            restore = [this, record] { vault().restoreCloakedOriginal(record); };
        } else {
            protect(original);
            ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
            const ProtectedFileRecord record = vault().records().first();
            restore = [this, record] { vault().restoreProtectedOriginal(record); };
        }
    }

    static QByteArray largeContent()
    {
        QByteArray content;
        for (int i = 0; content.size() < 64 * 1024; ++i)
            content += "line " + QByteArray::number(i) + '\n';
        return content;
    }
};

} // namespace

// A stop while the restored original is written leaves nothing under its
// name; the record and its sealed copy stay, and restoring to the same place
// then works.
TEST_F(VaultDurableWrites, KilledRestoreLeavesNoPartialFileUnderTheName)
{
    const QByteArray content = largeContent();
    for (const bool cloaked : { false, true }) {
        SCOPED_TRACE(cloaked ? "cloaking removal" : "protected restore");
        const QString name = cloaked ? QStringLiteral("diary.txt") : QStringLiteral("report.txt");
        const QString original = makeUserFile(name, content);
        const QString target = userPath(QStringLiteral("restored-") + name);
        std::function<void()> restore;
        ASSERT_NO_FATAL_FAILURE(sealForRestore(cloaked, original, restore));

        inst.dialogs.answerSave(target);
        runUntilKilledMidWrite(restore);
        EXPECT_FALSE(QFile::exists(target)) << "size " << QFileInfo(target).size();

        // The next start finds the protection as it was, and the same place
        // is free (this process never used the panel answer given above).
        restart();
        restore();
        EXPECT_EQ(readFile(target), content) << status().toStdString();
        EXPECT_TRUE(vault().records().isEmpty());
        EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    }
}

struct LongName {
    const char *label;
    QString name;
};

class LongFileNames : public VaultDurableWrites, public ::testing::WithParamInterface<LongName> { };

// Temporary names stay within the 255-byte limit of a file name, and so does
// a safe-view copy, whose name adds the record's identifier to the original's.
TEST_P(LongFileNames, AreViewedRestoredAndWritten)
{
    const QString name = GetParam().name;
    ASSERT_LE(QFile::encodeName(name).size(), 255);
    protect(makeUserFile(name, "long-named content"));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    const ProtectedFileRecord record = vault().records().first();

    vault().openProtectedSafeView(record);
    EXPECT_EQ(status(), u8("5계층 결박을 검증하고 안전 열람용 임시 사본을 기본 앱에서 열었습니다."));
    ASSERT_EQ(inst.workspace.opened.size(), 1);
    const QString copy = inst.workspace.opened[0].toLocalFile();
    const QString copyName = QFileInfo(copy).fileName();
    EXPECT_EQ(readFile(copy), QByteArray("long-named content"));
    EXPECT_LE(QFile::encodeName(copyName).size(), 255);
    EXPECT_TRUE(copyName.startsWith(vaultstore::uuidText(record.id) + QLatin1Char('-')));
    EXPECT_TRUE(copyName.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(QFileInfo(copy).path(), vault().safeViewDirectoryPath());

    const QString target = userPath(QStringLiteral("back/") + name);
    QDir().mkpath(userPath(QStringLiteral("back")));
    inst.dialogs.answerSave(target);
    vault().restoreProtectedOriginal(record);
    EXPECT_EQ(status(), u8("선택한 위치에 파일을 복원했습니다."));
    EXPECT_EQ(readFile(target), QByteArray("long-named content"));

    const QString issued = userPath(QStringLiteral("issued/") + name);
    QDir().mkpath(userPath(QStringLiteral("issued")));
    vault().commitIssuedDocument("envelope", issued);
    EXPECT_EQ(readFile(issued), QByteArray("envelope"));
    // No temporary file is left beside any of them.
    for (const QString &folder : { userPath(QStringLiteral("back")), userPath(QStringLiteral("issued")) })
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1) << folder.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Vault, LongFileNames,
    ::testing::Values(LongName { "Ascii215", QString(211, QLatin1Char('a')) + QStringLiteral(".pdf") },
        LongName { "Ascii255", QString(251, QLatin1Char('b')) + QStringLiteral(".pdf") },
        // Three bytes a character: shortening must not split one.
        LongName { "Korean253", QString(83, QChar(0xAC00)) + QStringLiteral(".pdf") }),
    [](const ::testing::TestParamInfo<LongName> &info) { return std::string(info.param.label); });

// Temporary files of the vault's own atomic writes, left by a stop before
// their rename, go at the next start; nothing else of that shape does.
TEST_F(VaultDurableWrites, InterruptedWritesInTheVaultFolderAreRemovedAtStart)
{
    protect(makeUserFile(QStringLiteral("kept.txt"), "kept"));
    const QString copy = vault().records().first().protectedName;
    const QStringList leftovers = {
        QStringLiteral(".inventory.json.Ab12Cd"),
        QStringLiteral(".point-ledger.json.x9Y8z7"),
        QStringLiteral(".cloaked-files.json.000000"),
        QStringLiteral(".") + copy + QStringLiteral(".qQ1wW2"),
        QStringLiteral(".AAAAAAAA-0000-4000-8000-000000000009.kscl.zzzzzz"),
    };
    const QStringList survivors = {
        QStringLiteral(".notes.txt.Ab12Cd"),
        QStringLiteral(".inventory.json.toolong"),
        QStringLiteral(".inventory.json.Ab-2Cd"),
        QStringLiteral("inventory.json.Ab12Cd"),
        QStringLiteral(".hidden"),
    };
    for (const QString &name : leftovers + survivors)
        writeFile(vaultFile(name), "partial");

    restart();
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(vaultFile(name))) << name.toStdString();
    for (const QString &name : survivors)
        EXPECT_TRUE(QFile::exists(vaultFile(name))) << name.toStdString();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_TRUE(QFile::exists(vaultFile(copy)));
}

// The same for the temporary file beside an issued document whose write was
// stopped: the next start removes it, and only it.
TEST_F(VaultDurableWrites, InterruptedIssuedDocumentWriteIsClearedAtStart)
{
    QDir().mkpath(userPath(QStringLiteral("out")));
    const QString target = userPath(QStringLiteral("out/contract.ksd"));
    const QStringList others = { QStringLiteral(".contract.ksd.notours"), QStringLiteral(".other.ksd.Ab12Cd"),
        QStringLiteral("contract.ksd.Ab12Cd") };
    for (const QString &name : others)
        writeFile(userPath(QStringLiteral("out/") + name), "user's");
    const QByteArray envelope = largeContent();
    runUntilKilledMidWrite([&] { vault().commitIssuedDocument(envelope, target); });
    const QStringList afterKill = QDir(userPath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(afterKill.size(), others.size() + 1) << afterKill.join(QLatin1Char(' ')).toStdString();

    // The next start is a new process that reads the defaults file afresh.
    m_vault.reset();
    inst.defaults = std::make_unique<Defaults>(inst.defaultsFile());
    restart();
    QStringList expected = others;
    expected.sort();
    EXPECT_EQ(QDir(userPath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_FALSE(QFile::exists(target));

    // A finished write notes nothing for the next start.
    vault().commitIssuedDocument("envelope", target);
    EXPECT_FALSE(inst.defaults->contains(QStringLiteral("holm.vault.issuing-target.v1")));
}

// A stop while a restored original is written leaves its decrypted bytes in
// a staged file beside the target: readable by its owner only, and removed by
// the next start, although that start is another process.
TEST_F(VaultDurableWrites, KilledRestoreLeavesNoReadablePlaintextAfterTheNextStart)
{
    const QByteArray content = largeContent();
    QDir().mkpath(userPath(QStringLiteral("back")));
    for (const bool cloaked : { false, true }) {
        SCOPED_TRACE(cloaked ? "cloaking removal" : "protected restore");
        const QString name = cloaked ? QStringLiteral("diary.txt") : QStringLiteral("report.txt");
        const QString original = makeUserFile(name, content);
        std::function<void()> restore;
        ASSERT_NO_FATAL_FAILURE(sealForRestore(cloaked, original, restore));

        inst.dialogs.answerSave(userPath(QStringLiteral("back/") + name));
        const mode_t previous = ::umask(022);
        runUntilKilledMidWrite(restore);
        ::umask(previous);
        const QDir back(userPath(QStringLiteral("back")));
        const QStringList staged
            = back.entryList({ QStringLiteral(".") + name + QStringLiteral(".*") }, QDir::Files | QDir::Hidden);
        ASSERT_EQ(staged.size(), 1) << back.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(permissionsOf(back.filePath(staged.first())), QStringLiteral("600"));

        m_vault.reset();
        inst.defaults = std::make_unique<Defaults>(inst.defaultsFile());
        restart();
        EXPECT_TRUE(back.entryList(QDir::Files | QDir::Hidden).isEmpty())
            << back.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(vault().records().size() + vault().cloakedRecords().size(), 1);
        EXPECT_TRUE(inst.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1")).isEmpty());
        // Restored for good, so the next round starts from an empty vault
        // (this process never used the panel answer given above).
        const QString target = userPath(QStringLiteral("back/") + name);
        restore();
        EXPECT_EQ(readFile(target), content) << status().toStdString();
        QFile::remove(target);
    }
}

// The start that follows the stop reads the language and the notes of
// staged writes, and removes the restore's staged plaintext, even when the
// system temporary folder cannot be used.
TEST_F(VaultDurableWrites, AStartWithoutATemporaryFolderStillClearsAKilledRestore)
{
    setLanguage("en");
    const QByteArray content = largeContent();
    QDir().mkpath(userPath(QStringLiteral("back")));
    std::function<void()> restore;
    ASSERT_NO_FATAL_FAILURE(sealForRestore(false, makeUserFile(QStringLiteral("report.txt"), content), restore));
    inst.dialogs.answerSave(userPath(QStringLiteral("back/report.txt")));
    runUntilKilledMidWrite(restore);
    const QDir back(userPath(QStringLiteral("back")));
    ASSERT_EQ(back.entryList(QDir::Files | QDir::Hidden).size(), 1);

    const UnusableTemporaryFolder noTemporaryFolder;
    m_vault.reset();
    inst.defaults = std::make_unique<Defaults>(inst.defaultsFile());
    EXPECT_EQ(inst.defaults->string(QStringLiteral("holm.language")), QStringLiteral("en"));
    ASSERT_EQ(inst.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1")).size(), 1);
    restart();
    EXPECT_TRUE(back.entryList(QDir::Files | QDir::Hidden).isEmpty())
        << back.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(inst.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1")).isEmpty());
    EXPECT_EQ(vault().records().size(), 1);
}

// The same start on a machine that cannot hand QSettings a memory file (a
// seccomp filter refusing memfd_create, no /proc to name it): the language
// and the notes are read beside the defaults file, and the restore's staged
// plaintext goes.
TEST_F(VaultDurableWrites, AStartWithoutAMemoryFileStillClearsAKilledRestore)
{
    setLanguage("en");
    const QByteArray content = largeContent();
    QDir().mkpath(userPath(QStringLiteral("back")));
    const QDir back(userPath(QStringLiteral("back")));
    for (const int refusal : { EPERM, ENOENT }) {
        SCOPED_TRACE(refusal);
        std::function<void()> restore;
        ASSERT_NO_FATAL_FAILURE(sealForRestore(false, makeUserFile(QStringLiteral("report.txt"), content), restore));
        inst.dialogs.answerSave(userPath(QStringLiteral("back/report.txt")));
        runUntilKilledMidWrite(restore);
        ASSERT_EQ(back.entryList(QDir::Files | QDir::Hidden).size(), 1);

        inst.files.failOn(FaultyFileSystem::InMemory, {}, -1, refusal);
        m_vault.reset();
        inst.defaults = std::make_unique<Defaults>(inst.defaultsFile(), inst.files);
        EXPECT_FALSE(inst.defaults->readFailed());
        EXPECT_EQ(inst.defaults->string(QStringLiteral("holm.language")), QStringLiteral("en"));
        ASSERT_EQ(inst.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1")).size(), 1);
        restart();
        EXPECT_TRUE(back.entryList(QDir::Files | QDir::Hidden).isEmpty())
            << back.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(inst.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1")).isEmpty());
        ASSERT_EQ(vault().records().size(), 1);

        // Restored for good, through the same start, for the next round.
        inst.dialogs.answerSave(userPath(QStringLiteral("back/report.txt")));
        vault().restoreProtectedOriginal(vault().records().first());
        EXPECT_EQ(readFile(userPath(QStringLiteral("back/report.txt"))), content) << status().toStdString();
        QFile::remove(userPath(QStringLiteral("back/report.txt")));
        QFile::remove(userPath(QStringLiteral("report.txt")));
        inst.files.clearFailures();
    }
}

// Two copies of the application over one data folder (each with its own
// runtime folder): a start of one leaves alone what the other is writing at
// that moment, in the vault folder and beside a restore's target alike.
TEST_F(VaultDurableWrites, AStartLeavesTheWritesOfAnotherRunningCopyAlone)
{
    protect(makeUserFile(QStringLiteral("kept.txt"), "kept"));
    QDir().mkpath(userPath(QStringLiteral("back")));
    const QString target = userPath(QStringLiteral("back/report.txt"));
    const QString inventory = vaultFile(QStringLiteral("inventory.json"));
    const QByteArray inventoryBytes = readFile(inventory);

    int ready[2];
    int proceed[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(proceed), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The other copy: stages both files, notes its restore's as the
        // vault does, and commits them only when told to.
        Defaults defaults(inst.defaultsFile());
        FileSystem &fs = FileSystem::real();
        const QString note
            = QStringLiteral("holm.vault.staged-writes.v1/p") + QString::number(::getpid()) + QStringLiteral("-other");
        const std::unique_ptr<StagedFile> restored = fs.stageNew(target, 0666);
        const FileIdentity staged = restored->identity();
        bool ok = defaults.setValue(note,
            QStringList { restored->stagedPath(), QString::number(staged.device), QString::number(staged.inode) });
        restored->write("restored by the other copy");
        const std::unique_ptr<StagedFile> store = fs.stage(inventory);
        store->write(inventoryBytes);
        char byte = 1;
        ok = ok && ::write(ready[1], &byte, 1) == 1 && ::read(proceed[0], &byte, 1) == 1;
        try {
            fs.commitStaged(*restored);
            fs.commitStaged(*store);
        } catch (...) {
            ok = false;
        }
        defaults.remove(note);
        ::_exit(ok ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    // This copy starts while the other one is in the middle of both writes.
    m_vault.reset();
    inst.defaults = std::make_unique<Defaults>(inst.defaultsFile());
    restart();
    EXPECT_EQ(QDir(userPath(QStringLiteral("back"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(inst.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1")).size(), 1);

    byte = 1;
    ASSERT_EQ(::write(proceed[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other copy's writes were disturbed";
    EXPECT_EQ(readFile(target), QByteArray("restored by the other copy"));
    EXPECT_EQ(readFile(inventory), inventoryBytes);
    for (int fd : { ready[0], ready[1], proceed[0], proceed[1] })
        ::close(fd);
}

// Restoring a legacy cloaked file onto another file system copies it: a stop
// during that copy leaves nothing readable beside the target once the
// application starts again, and the hidden file and its entry stay.
TEST_F(VaultDurableWrites, KilledLegacyRestoreAcrossFileSystemsIsClearedAtStart)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/holm-test-XXXXXX"));
    struct stat here { };
    struct stat there { };
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(inst.root.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to restore onto";

    const QString hidden = makeUserFile(QStringLiteral(".hidden-ledger.txt"), largeContent());
    CloakedFileRecord legacy;
    legacy.id = QUuid::createUuid();
    legacy.path = hidden;
    legacy.name = QStringLiteral("ledger.txt");
    legacy.createdAt = 10;
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")), vaultstore::encodeCloakedRecords({ legacy }));
    restart();
    ASSERT_EQ(vault().cloakedRecords().size(), 1);

    inst.dialogs.answerSave(elsewhere.filePath(QStringLiteral("ledger.txt")));
    runUntilKilledMidWrite([&] { vault().restoreCloakedOriginal(legacy); });
    ASSERT_FALSE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    m_vault.reset();
    inst.defaults = std::make_unique<Defaults>(inst.defaultsFile());
    restart();
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(hidden), largeContent());
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
}

namespace {

// What became of a stopped restore's writer and of its staged file before
// the next start.
struct LeftBehind {
    const char *label;
    // The writer's process id answers again, now another program's.
    bool writerIdReused;
    // The note names process 1: written before a reboot, when that number
    // was the writer's.
    bool fromAnotherBoot;
    // What stands at the staged file's path at the next start (the staged
    // file itself when it does nothing). Gives the path whose content must
    // survive; none when nothing there is the user's.
    std::function<QString(const QString &staged, const QString &userFolder)> replace;
};

void PrintTo(const LeftBehind &row, std::ostream *os)
{
    *os << row.label;
}

class StartUpCleanUp : public VaultDurableWrites, public ::testing::WithParamInterface<LeftBehind> {
protected:
    // Runs step in a child that, as soon as it writes past 4 KiB, becomes a
    // long sleep: its process id still answers, but the writer and its lock
    // on the staged file are gone. Gives the child's id.
    static pid_t runUntilReplacedMidWrite(const std::function<void()> &step)
    {
        // Closed by the exec, or by an exit if the step never got that far.
        int execDone[2];
        if (::pipe2(execDone, O_CLOEXEC) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(execDone[0]);
            const struct rlimit limit = { 4096, 4096 };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, [](int) { ::execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr)); });
            step();
            ::_exit(0);
        }
        ::close(execDone[1]);
        char byte = 0;
        while (::read(execDone[0], &byte, 1) > 0) { }
        ::close(execDone[0]);
        return pid;
        return pid;
    }
};

} // namespace

// A restore stopped mid-write leaves its staged plaintext beside the target.
// The next start removes that very file and nothing else: not the user's own
// files of a similar name, not whatever took its path meanwhile, and no note
// outlives that start to touch the folder again later.
TEST_P(StartUpCleanUp, RemovesOnlyTheNotedStagedFile)
{
    const LeftBehind &row = GetParam();
    const QByteArray content = largeContent();
    protect(makeUserFile(QStringLiteral("보고서.bin"), content));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    const ProtectedFileRecord record = vault().records().first();

    const QString back = userPath(QStringLiteral("back"));
    QDir().mkpath(back);
    const QString lookAlike = QDir(back).filePath(QStringLiteral(".보고서.bin.backup"));
    writeFile(lookAlike, "the user's backup");
    const QStringList before = QDir(back).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    inst.dialogs.answerSave(QDir(back).filePath(QStringLiteral("보고서.bin")));
    const auto restore = [&] { vault().restoreProtectedOriginal(record); };
    // Whatever the outcome, the sleeping program goes with the test.
    struct Sleeper {
        pid_t pid = 0;
        ~Sleeper()
        {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
        }
    } sleeper;
    if (row.writerIdReused) {
        sleeper.pid = runUntilReplacedMidWrite(restore);
        ASSERT_GT(sleeper.pid, 0);
        ASSERT_EQ(readFile(QStringLiteral("/proc/%1/comm").arg(sleeper.pid)), QByteArray("sleep\n"));
    } else
        runUntilKilledMidWrite(restore);
    QStringList added = QDir(back).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : before)
        added.removeAll(name);
    ASSERT_EQ(added.size(), 1) << added.join(QLatin1Char(' ')).toStdString();
    const QString staged = QDir(back).filePath(added.first());

    const QString notes = QStringLiteral("holm.vault.staged-writes.v1");
    inst.defaults = std::make_unique<Defaults>(inst.defaultsFile());
    if (row.fromAnotherBoot) {
        const QStringList keys = inst.defaults->childKeys(notes);
        ASSERT_EQ(keys.size(), 1);
        const QString old = notes + QLatin1Char('/') + keys.first();
        const QVariant value = inst.defaults->value(old);
        ASSERT_TRUE(inst.defaults->remove(old));
        ASSERT_TRUE(
            inst.defaults->setValue(notes + QStringLiteral("/p1-") + keys.first().section(QLatin1Char('-'), 1), value));
    }
    QString usersThere;
    if (row.replace)
        usersThere = row.replace(staged, userPath(QString()));
    const QByteArray usersContent = usersThere.isEmpty() ? QByteArray() : readFile(usersThere);

    m_vault.reset();
    restart();
    EXPECT_EQ(readFile(lookAlike), QByteArray("the user's backup"));
    if (usersThere.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(staged)) << "the staged plaintext stayed";
    } else {
        EXPECT_EQ(readFile(usersThere), usersContent);
        EXPECT_TRUE(QFileInfo::exists(staged) || QFileInfo(staged).isSymLink());
    }
    EXPECT_TRUE(inst.defaults->childKeys(notes).isEmpty()) << "a note outlived the start";
    EXPECT_EQ(vault().records().size(), 1);

    // A file the user makes there afterwards, whatever its name, stays
    // through the next start too.
    const QString later = QDir(back).filePath(QStringLiteral(".보고서.bin.Zz99Yy"));
    writeFile(later, "made later");
    m_vault.reset();
    inst.defaults = std::make_unique<Defaults>(inst.defaultsFile());
    restart();
    EXPECT_EQ(readFile(later), QByteArray("made later"));
    EXPECT_EQ(readFile(lookAlike), QByteArray("the user's backup"));
}

INSTANTIATE_TEST_SUITE_P(Vault, StartUpCleanUp,
    ::testing::Values(LeftBehind { "UsersLookAlikeBeside", false, false, nullptr },
        LeftBehind { "PathBecameALink", false, false,
            [](const QString &staged, const QString &userFolder) {
                const QString precious = QDir(userFolder).filePath(QStringLiteral("precious.txt"));
                writeFile(precious, "the user's precious file");
                QFile::remove(staged);
                QFile::link(precious, staged);
                return precious;
            } },
        LeftBehind { "PathBecameAFolder", false, false,
            [](const QString &staged, const QString &) {
                QFile::remove(staged);
                QDir().mkpath(staged);
                const QString inside = QDir(staged).filePath(QStringLiteral("notes.txt"));
                writeFile(inside, "the user's notes");
                return inside;
            } },
        LeftBehind { "PathBecameAUsersFile", false, false,
            [](const QString &staged, const QString &userFolder) {
                // Made beside it first, so it is another file, not the
                // staged one's number given again.
                const QString made = QDir(userFolder).filePath(QStringLiteral("draft.txt"));
                writeFile(made, "the user's draft");
                ::rename(QFile::encodeName(made).constData(), QFile::encodeName(staged).constData());
                return staged;
            } },
        LeftBehind { "WriterIdReused", true, false, nullptr },
        LeftBehind { "NoteFromAnotherBoot", false, true, nullptr }),
    [](const ::testing::TestParamInfo<LeftBehind> &info) { return std::string(info.param.label); });

namespace {

struct NoteFault {
    const char *label;
    // 0: a real short write (a file-size limit) and then the failure;
    // otherwise the error the defaults file's write fails with.
    int injected;
};

void PrintTo(const NoteFault &row, std::ostream *os)
{
    *os << row.label;
}

class NoteOnAFullDisk : public VaultDurableWrites, public ::testing::WithParamInterface<NoteFault> { };

} // namespace

// A restore whose staged file cannot be noted whole writes nothing: the
// defaults file stays as it was, the status says why, nothing lies beside
// the target and the protection stands.
TEST_P(NoteOnAFullDisk, StopsTheRestoreAndKeepsTheDefaultsWhole)
{
    inst.defaults = std::make_unique<Defaults>(inst.defaultsFile(), inst.files);
    restart();
    setLanguage("ko");
    protect(makeUserFile(QStringLiteral("report.txt"), largeContent()));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    const ProtectedFileRecord record = vault().records().first();
    const QString back = userPath(QStringLiteral("back"));
    QDir().mkpath(back);
    // Another running copy's note makes the file too long for the limit.
    const QString other = QStringLiteral("holm.vault.staged-writes.v1/p1-other");
    ASSERT_TRUE(inst.defaults->setValue(
        other, QStringList { userPath(QString(2000, QLatin1Char('n'))), QStringLiteral("1"), QStringLiteral("2") }));
    const QByteArray defaultsBefore = readFile(inst.defaultsFile());
    ASSERT_FALSE(defaultsBefore.isEmpty());

    inst.dialogs.answerSave(QDir(back).filePath(QStringLiteral("report.txt")));
    {
        std::optional<WriteLimit> limit;
        if (GetParam().injected == 0)
            limit.emplace(1024);
        else
            inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("defaults.ini"), -1, GetParam().injected);
        vault().restoreProtectedOriginal(record);
    }
    inst.files.clearFailures();
    EXPECT_EQ(
        status(), u8("복원하지 못했습니다: 쓰는 중인 파일을 정리용으로 기록해 둘 수 없어 아무것도 쓰지 않았습니다."));
    EXPECT_EQ(readFile(inst.defaultsFile()), defaultsBefore);
    EXPECT_EQ(Defaults(inst.defaultsFile()).childKeys(QStringLiteral("holm.vault.staged-writes.v1")),
        QStringList { QStringLiteral("p1-other") });
    EXPECT_TRUE(QDir(back).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(vault().records().size(), 1);

    // With room again, the same restore goes through.
    inst.dialogs.answerSave(QDir(back).filePath(QStringLiteral("report.txt")));
    vault().restoreProtectedOriginal(record);
    EXPECT_EQ(readFile(QDir(back).filePath(QStringLiteral("report.txt"))), largeContent()) << status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Vault, NoteOnAFullDisk,
    ::testing::Values(NoteFault { "ShortWriteThenFailure", 0 }, NoteFault { "NoSpace", ENOSPC },
        NoteFault { "InputOutputError", EIO }),
    [](const ::testing::TestParamInfo<NoteFault> &info) { return std::string(info.param.label); });

// Every flow that writes for the user, with its folder sync, rename, a write
// and a read failing in turn: afterwards the file still exists in a form that
// opens, no decrypted copy lies outside the vault and the private safe-view
// folder once the application starts again, and the status says what
// happened. A change that took effect is never undone as if it had failed.

#include "VaultTestSupport.h"

#include "vault/VaultStoreCodec.h"

#include "defaults/Defaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace holm;
using namespace holm::test;

namespace {

enum class Flow { Protect, Cloak, Release, Restore, SafeView, Issue };
enum class Fault {
    VaultFolderSync, // the vault folder's sync after a store or copy took its name
    TargetFolderSync, // the sync of the folder the user's file is written to
    Rename, // the staged file never takes its name
    WriteFails, // a write is refused partway (the file-size limit, as a full disk would)
    ReadFails, // the source, or the sealed copy, cannot be read
};

struct FaultRow {
    const char *label;
    Flow flow;
    Fault fault;
    // What the status starts with afterwards.
    const char *status;
};

void PrintTo(const FaultRow &row, std::ostream *os)
{
    *os << row.label;
}

const char *const kUnconfirmed = "변경은 적용되었지만 디스크에 기록되었는지 확인하지 못해 아무것도 지우지 않았습니다: ";
const char *const kRemovalFailed = "암호화 사본은 검증됐지만 원본을 제거하지 못했습니다: ";

QByteArray content()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 64 * 1024; ++i)
        bytes += "private line " + QByteArray::number(i) + '\n';
    return bytes;
}

class CommitFaults : public VaultTest, public ::testing::WithParamInterface<FaultRow> {
protected:
    QString original() const { return userPath(QStringLiteral("private.txt")); }
    QString target() const
    {
        return userPath(
            GetParam().flow == Flow::Issue ? QStringLiteral("out/private.ksd") : QStringLiteral("back/private.txt"));
    }

    // Puts the file in the state the flow starts from.
    void prepare()
    {
        QDir().mkpath(userPath(QStringLiteral("back")));
        QDir().mkpath(userPath(QStringLiteral("out")));
        makeUserFile(QStringLiteral("private.txt"), content());
        switch (GetParam().flow) {
        case Flow::Protect:
        case Flow::Cloak:
        case Flow::Issue:
            return;
        case Flow::Release:
            cloak(original(), QStringLiteral("notes"));
            ASSERT_EQ(vault().cloakedRecords().size(), 1) << status().toStdString();
            break;
        case Flow::Restore:
        case Flow::SafeView:
            protect(original());
            ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
            break;
        }
        ASSERT_FALSE(QFile::exists(original()));
    }

    void injectFault()
    {
        const Flow flow = GetParam().flow;
        const bool sealing = flow == Flow::Protect || flow == Flow::Cloak;
        const QString copyExtension
            = flow == Flow::Cloak || flow == Flow::Release ? QStringLiteral(".kscl") : QStringLiteral(".ksvf");
        const QString targetFolder
            = flow == Flow::SafeView ? QStringLiteral("SafeView") : QFileInfo(target()).absolutePath();
        switch (GetParam().fault) {
        case Fault::VaultFolderSync:
            inst.files.failOn(FaultyFileSystem::SyncFolder, QStringLiteral("KestruneHolmcrest/Vault"));
            break;
        case Fault::TargetFolderSync:
            inst.files.failOn(FaultyFileSystem::SyncFolder, targetFolder);
            break;
        case Fault::Rename:
            if (sealing)
                inst.files.failOn(FaultyFileSystem::WriteAtomic, copyExtension);
            else if (flow == Flow::SafeView || flow == Flow::Issue)
                inst.files.failOn(FaultyFileSystem::WriteAtomic, targetFolder);
            else
                inst.files.failOn(FaultyFileSystem::WriteNew, targetFolder);
            break;
        case Fault::WriteFails:
            break; // while the flow runs, below
        case Fault::ReadFails:
            inst.files.failOn(FaultyFileSystem::Read, sealing ? original() : copyExtension);
            break;
        }
    }

    void runFlow()
    {
        // The stores stay far below the limit; the 64 KiB content never fits.
        std::optional<WriteLimit> limit;
        if (GetParam().fault == Fault::WriteFails)
            limit.emplace();
        switch (GetParam().flow) {
        case Flow::Protect:
            protect(original());
            break;
        case Flow::Cloak:
            cloak(original(), QStringLiteral("notes"));
            break;
        case Flow::Release:
            inst.dialogs.answerSave(target());
            vault().restoreCloakedOriginal(vault().cloakedRecords().first());
            break;
        case Flow::Restore:
            inst.dialogs.answerSave(target());
            vault().restoreProtectedOriginal(vault().records().first());
            break;
        case Flow::SafeView:
            vault().openProtectedSafeView(vault().records().first());
            break;
        case Flow::Issue:
            try {
                vault().commitIssuedDocument(target(), [&](StagedFile &file) {
                    file.write(content().left(8 * 1024));
                    if (GetParam().fault == Fault::ReadFails)
                        throw FileError(QStringLiteral("Injected failure: document source"), EIO);
                    file.write(content().mid(8 * 1024));
                });
                m_issueError.reset();
            } catch (const std::exception &e) {
                m_issueError = QString::fromUtf8(e.what());
            }
            break;
        }
    }

    // Files of the installation outside the vault and the private temporary
    // folder that hold the content, or any part of it.
    QStringList plaintextOutside() const
    {
        QStringList found;
        QDirIterator it(inst.root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        const QByteArray head = content().left(64);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.startsWith(vaultDir()) || path.startsWith(inst.path(QStringLiteral("PrivateTmp"))))
                continue;
            if (readFile(path).startsWith(head))
                found.append(path);
        }
        found.sort();
        return found;
    }

    // Whether a record or entry of the vault still opens to the content.
    bool vaultOpensContent()
    {
        inst.workspace.opened.clear();
        for (const ProtectedFileRecord &r : vault().records())
            vault().openProtectedSafeView(r);
        for (const CloakedFileRecord &r : vault().cloakedRecords())
            vault().openCloakedFile(r);
        for (const QUrl &url : inst.workspace.opened) {
            if (readFile(url.toLocalFile()) == content())
                return true;
        }
        return false;
    }

    std::optional<QString> m_issueError;
};

} // namespace

TEST_P(CommitFaults, LeaveTheFileWholeAndNoPlaintextBehind)
{
    const FaultRow row = GetParam();
    prepare();
    const qint64 balanceBefore = vault().currentPointBalance();
    injectFault();
    runFlow();
    const QString statusAfter
        = row.flow == Flow::Issue && m_issueError ? *m_issueError : vault().statusMessage().value_or(QString());
    EXPECT_TRUE(statusAfter.startsWith(u8(row.status))) << statusAfter.toStdString();
    if (row.flow == Flow::Issue) {
        // Credited exactly when the document stands.
        const bool stands = QFile::exists(target());
        EXPECT_EQ(stands, !m_issueError.has_value());
        EXPECT_EQ(vault().currentPointBalance(), balanceBefore + (stands ? 20 : 0));
        if (stands) {
            EXPECT_EQ(readFile(target()), content());
        }
    }
    const bool changeStands = row.fault == Fault::VaultFolderSync || row.fault == Fault::TargetFolderSync;

    inst.files.clearFailures();
    restart();
    const QStringList plaintext = plaintextOutside();
    const QStringList allowed { original(), target() };
    for (const QString &path : plaintext)
        EXPECT_TRUE(allowed.contains(path)) << "plaintext left at " << path.toStdString();
    // Nothing staged is left beside the user's files either.
    for (const QString &folder :
        { userPath(QString()), userPath(QStringLiteral("back")), userPath(QStringLiteral("out")) }) {
        const QStringList hidden = QDir(folder).entryList({ QStringLiteral(".*") }, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(hidden.isEmpty()) << folder.toStdString() << ": " << hidden.join(QLatin1Char(' ')).toStdString();
    }

    if (row.flow == Flow::Issue)
        return;
    // The file exists as the original, as a restored file, or as a sealed
    // copy that opens.
    const bool asFile = (QFile::exists(original()) && readFile(original()) == content())
        || (QFile::exists(target()) && readFile(target()) == content());
    EXPECT_TRUE(asFile || vaultOpensContent()) << "the file is lost";

    // A change that took effect stands; one that did not leaves the vault as
    // the flow found it.
    switch (row.flow) {
    case Flow::Protect:
    case Flow::Cloak:
        EXPECT_TRUE(QFile::exists(original())) << "the original went without a durable record";
        break;
    case Flow::Release:
    case Flow::Restore:
        EXPECT_EQ(QFile::exists(target()), changeStands);
        if (row.fault == Fault::TargetFolderSync) {
            // The restored file's name is in doubt, so its sealed form stays.
            EXPECT_TRUE(vaultOpensContent());
        }
        break;
    case Flow::SafeView:
    case Flow::Issue:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Vault, CommitFaults,
    ::testing::Values(FaultRow { "ProtectVaultSync", Flow::Protect, Fault::VaultFolderSync, kRemovalFailed },
        FaultRow { "ProtectRename", Flow::Protect, Fault::Rename, "Injected failure" },
        FaultRow { "ProtectWrite", Flow::Protect, Fault::WriteFails, "File too large" },
        FaultRow { "ProtectRead", Flow::Protect, Fault::ReadFails, "Injected failure" },
        FaultRow { "CloakVaultSync", Flow::Cloak, Fault::VaultFolderSync, kUnconfirmed },
        FaultRow { "CloakRename", Flow::Cloak, Fault::Rename, "클로킹하지 못했습니다: Injected failure" },
        FaultRow { "CloakWrite", Flow::Cloak, Fault::WriteFails, "클로킹하지 못했습니다: File too large" },
        FaultRow { "CloakRead", Flow::Cloak, Fault::ReadFails, "클로킹하지 못했습니다: Injected failure" },
        FaultRow { "ReleaseVaultSync", Flow::Release, Fault::VaultFolderSync, kUnconfirmed },
        FaultRow { "ReleaseTargetSync", Flow::Release, Fault::TargetFolderSync, kUnconfirmed },
        FaultRow { "ReleaseRename", Flow::Release, Fault::Rename, "클로킹을 해제하지 못했습니다: Injected failure" },
        FaultRow { "ReleaseWrite", Flow::Release, Fault::WriteFails, "클로킹을 해제하지 못했습니다: File too large" },
        FaultRow { "ReleaseRead", Flow::Release, Fault::ReadFails, "클로킹을 해제하지 못했습니다: Injected failure" },
        FaultRow { "RestoreVaultSync", Flow::Restore, Fault::VaultFolderSync, kUnconfirmed },
        FaultRow { "RestoreTargetSync", Flow::Restore, Fault::TargetFolderSync, kUnconfirmed },
        FaultRow { "RestoreRename", Flow::Restore, Fault::Rename, "복원하지 못했습니다: Injected failure" },
        FaultRow { "RestoreWrite", Flow::Restore, Fault::WriteFails, "복원하지 못했습니다: File too large" },
        FaultRow { "RestoreRead", Flow::Restore, Fault::ReadFails, "복원하지 못했습니다: Injected failure" },
        FaultRow { "SafeViewSync", Flow::SafeView, Fault::TargetFolderSync,
            "5계층 결박을 검증하고 안전 열람용 임시 사본을 기본 앱에서 열었습니다." },
        // The one private folder of the installation cannot take the copy.
        FaultRow { "SafeViewRename", Flow::SafeView, Fault::Rename,
            "이 사용자만 열 수 있는 임시 폴더 어디에도 안전 열람용 사본을 쓰지 못했습니다: Injected failure" },
        FaultRow { "SafeViewWrite", Flow::SafeView, Fault::WriteFails,
            "이 사용자만 열 수 있는 임시 폴더 어디에도 안전 열람용 사본을 쓰지 못했습니다: File too large" },
        FaultRow { "SafeViewRead", Flow::SafeView, Fault::ReadFails, "Injected failure" },
        FaultRow { "IssueTargetSync", Flow::Issue, Fault::TargetFolderSync, kUnconfirmed },
        FaultRow { "IssueRename", Flow::Issue, Fault::Rename, "Injected failure" },
        FaultRow { "IssueWrite", Flow::Issue, Fault::WriteFails, "File too large" },
        FaultRow { "IssueRead", Flow::Issue, Fault::ReadFails, "Injected failure" }),
    [](const ::testing::TestParamInfo<FaultRow> &info) { return std::string(info.param.label); });

namespace {

// Fails the deletion of the original, and then the save of the cloaked list
// that takes the new entry out again: a read-only medium and a full disk.
class RollbackFails : public FaultyFileSystem {
public:
    void remove(const QString &path) override
    {
        if (path == original) {
            failOn(WriteAtomic, QStringLiteral("cloaked-files.json"));
            throw FileError(QStringLiteral("Read-only file system: ") + path, EROFS);
        }
        FaultyFileSystem::remove(path);
    }
    QString original;
};

class CloakRollback : public VaultTest {
protected:
    PlatformServices services() override
    {
        PlatformServices s = VaultTest::services();
        s.files = &files;
        return s;
    }
    RollbackFails files;
};

} // namespace

// A cloaking whose original cannot be deleted and whose list then cannot be
// saved again keeps list and copy in step: the saved list still names the
// copy, so the copy stays, the entry stays listed, and it opens and releases.
TEST_F(CloakRollback, NeverDeletesACopyThatTheSavedListNames)
{
    files.original = makeUserFile(QStringLiteral("ledger.txt"), "kept in two forms");
    cloak(files.original, QStringLiteral("books"));
    EXPECT_TRUE(status().startsWith(u8("클로킹하지 못했습니다: Read-only file system"))) << status().toStdString();
    EXPECT_EQ(readFile(files.original), QByteArray("kept in two forms"));
    files.clearFailures();
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    const CloakedFileRecord entry = vault().cloakedRecords().first();
    EXPECT_TRUE(QFile::exists(vaultFile(*entry.encryptedName)));
    EXPECT_EQ(vaultstore::decodeCloakedRecords(readFile(vaultFile(QStringLiteral("cloaked-files.json")))),
        vault().cloakedRecords());
    EXPECT_EQ(vault().currentPointBalance(), 0);

    restart();
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    vault().openCloakedFile(vault().cloakedRecords().first());
    ASSERT_EQ(inst.workspace.opened.size(), 1) << status().toStdString();
    EXPECT_EQ(readFile(inst.workspace.opened[0].toLocalFile()), QByteArray("kept in two forms"));
    inst.dialogs.answerSave(userPath(QStringLiteral("released.txt")));
    vault().restoreCloakedOriginal(vault().cloakedRecords().first());
    EXPECT_EQ(readFile(userPath(QStringLiteral("released.txt"))), QByteArray("kept in two forms"));
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
}

namespace {

// An old cloaked entry is the user's file hidden in its own place; released
// onto another file system, it is copied to the target and then removed.
enum class LegacyFault {
    None,
    CopyFails, // the copy is refused before it takes the target's name
    SourceUnreadable,
    TargetFolderSync, // the copy took the target's name, its folder entry is in doubt
    SourceRemoval, // the copy stands, the hidden file cannot be removed
    SourceRemovalAndListSave, // ... and the list without the entry cannot be saved either
    ListFolderSync, // the list without the entry took its name, its folder entry is in doubt
};

struct LegacyRow {
    const char *label;
    LegacyFault fault;
    const char *status; // what the status starts with
    bool atTarget; // the file is at the target afterwards
    bool hiddenKept; // the hidden file is still in its place
    bool listed; // the entry is still listed, and saved
    const char *language = nullptr; // the interface language; none is Korean
};

void PrintTo(const LegacyRow &row, std::ostream *os)
{
    *os << row.label;
}

const char *const kLegacyReleased = "선택한 위치에 기존 클로킹 파일을 복원했습니다.";
const char *const kHiddenKept = "선택한 위치에 기존 클로킹 파일을 복원했지만 숨겨진 원래 파일을 지우지 못했습니다: ";
const char *const kReleaseFailed = "클로킹을 해제하지 못했습니다: Injected failure";

class LegacyReleaseFaults : public VaultTest, public ::testing::WithParamInterface<LegacyRow> {
protected:
    QString hidden() const { return userPath(QStringLiteral("old/.ledger.txt")); }
    QString target() const { return userPath(QStringLiteral("back/ledger.txt")); }

    void injectFault()
    {
        inst.files.failOn(FaultyFileSystem::CrossDevice, hidden());
        switch (GetParam().fault) {
        case LegacyFault::None:
            break;
        case LegacyFault::CopyFails:
            inst.files.failOn(FaultyFileSystem::WriteNew, target());
            break;
        case LegacyFault::SourceUnreadable:
            inst.files.failOn(FaultyFileSystem::Read, hidden());
            break;
        case LegacyFault::TargetFolderSync:
            inst.files.failOn(FaultyFileSystem::SyncFolder, QFileInfo(target()).path());
            break;
        case LegacyFault::SourceRemovalAndListSave:
            inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("cloaked-files.json"));
            [[fallthrough]];
        case LegacyFault::SourceRemoval:
            inst.files.failOn(FaultyFileSystem::Remove, hidden());
            break;
        case LegacyFault::ListFolderSync:
            inst.files.failOn(FaultyFileSystem::SyncFolder, QStringLiteral("KestruneHolmcrest/Vault"));
            break;
        }
    }

    QList<CloakedFileRecord> savedList() const
    {
        return vaultstore::decodeCloakedRecords(readFile(vaultFile(QStringLiteral("cloaked-files.json"))));
    }
};

} // namespace

// Whatever step fails, the status says where the file is, and the list and
// the files agree: a listed entry names its hidden file, and a file copied
// to the target stays there only when the status says so.
TEST_P(LegacyReleaseFaults, SayWhereTheFileIsAndKeepListAndFilesInStep)
{
    const LegacyRow row = GetParam();
    QDir().mkpath(userPath(QStringLiteral("back")));
    makeUserFile(QStringLiteral("old/.ledger.txt"), content());
    CloakedFileRecord legacy;
    legacy.id = QUuid::createUuid();
    legacy.path = hidden();
    legacy.name = QStringLiteral("ledger.txt");
    legacy.createdAt = 10;
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")), vaultstore::encodeCloakedRecords({ legacy }));
    restart();
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    setLanguage(row.language);

    injectFault();
    inst.dialogs.answerSave(target());
    vault().restoreCloakedOriginal(legacy);
    EXPECT_TRUE(status().startsWith(u8(row.status))) << status().toStdString();
    inst.files.clearFailures();

    const auto agree = [&] {
        EXPECT_EQ(QFile::exists(target()), row.atTarget);
        if (row.atTarget) {
            EXPECT_EQ(readFile(target()), content());
        }
        EXPECT_EQ(QFile::exists(hidden()), row.hiddenKept);
        if (row.hiddenKept) {
            EXPECT_EQ(readFile(hidden()), content());
        }
        EXPECT_EQ(vault().cloakedRecords().size(), row.listed ? 1 : 0);
        EXPECT_EQ(savedList(), vault().cloakedRecords());
        const QStringList staged
            = QDir(userPath(QStringLiteral("back"))).entryList({ QStringLiteral(".*") }, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(staged.isEmpty()) << staged.join(QLatin1Char(' ')).toStdString();
    };
    agree();
    restart();
    agree();
    EXPECT_EQ(vault().currentPointBalance(), 0);
}

INSTANTIATE_TEST_SUITE_P(Vault, LegacyReleaseFaults,
    ::testing::Values(LegacyRow { "Released", LegacyFault::None, kLegacyReleased, true, false, false },
        LegacyRow { "CopyFails", LegacyFault::CopyFails, kReleaseFailed, false, true, true },
        LegacyRow { "SourceUnreadable", LegacyFault::SourceUnreadable, kReleaseFailed, false, true, true },
        LegacyRow { "TargetFolderSync", LegacyFault::TargetFolderSync, kUnconfirmed, true, true, true },
        LegacyRow { "SourceRemoval", LegacyFault::SourceRemoval, kHiddenKept, true, true, false },
        LegacyRow { "SourceRemovalInEnglish", LegacyFault::SourceRemoval,
            "The legacy cloaked file was restored to the chosen location, but the hidden original could not be "
            "removed: Injected failure: ",
            true, true, false, "en" },
        LegacyRow {
            "SourceRemovalAndListSave", LegacyFault::SourceRemovalAndListSave, kReleaseFailed, false, true, true },
        LegacyRow { "ListFolderSync", LegacyFault::ListFolderSync, kUnconfirmed, true, false, false }),
    [](const ::testing::TestParamInfo<LegacyRow> &info) { return std::string(info.param.label); });

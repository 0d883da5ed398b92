// Protecting one file, every file of a folder, and a file on external storage.

#include "VaultTestSupport.h"

#include "crypto/Crypto.h"
#include "vault/VaultStoreCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace holm;
using namespace holm::test;

namespace {

class VaultProtect : public VaultTest {};

} // namespace

TEST_F(VaultProtect, SingleFileIsSealedBoundRecordedAndRemoved)
{
    // "quarterly figures\n" is 18 bytes, so byteCount must be 18 and the sealed copy 18 + 28 = 46
    // bytes.
    const QByteArray content = "quarterly figures\n";
    const QString original = makeUserFile(QStringLiteral("report.pdf"), content);
    // Each spy counts emissions from here on, so one protection must emit each of the records,
    // status and ledger signals exactly once, not once per internal step.
    QSignalSpy recordsChanged(&vault(), &LocalVaultService::recordsChanged);
    QSignalSpy statusChanged(&vault(), &LocalVaultService::statusMessageChanged);
    QSignalSpy ledgerChanged(&vault(), &LocalVaultService::pointEntriesChanged);
    protect(original);
    EXPECT_EQ(recordsChanged.size(), 1);
    EXPECT_EQ(statusChanged.size(), 1);
    EXPECT_EQ(ledgerChanged.size(), 1);

    EXPECT_EQ(status(), u8("report.pdf을 보호하고 5계층 비가시적 결박을 완료했습니다."));
    EXPECT_FALSE(QFile::exists(original));
    ASSERT_EQ(vault().records().size(), 1);
    const ProtectedFileRecord r = vault().records().first();
    EXPECT_EQ(r.originalName, QStringLiteral("report.pdf"));
    // The sealed copy is named by the record's id; the length check pins that text to 36
    // characters, since 36 + 5 for ".ksvf" gives 41.
    EXPECT_EQ(r.protectedName, vaultstore::uuidText(r.id) + QStringLiteral(".ksvf"));
    EXPECT_EQ(r.protectedName.size(), 41);
    EXPECT_EQ(r.byteCount, content.size());
    EXPECT_EQ(r.originalPath, original);
    EXPECT_FALSE(r.sourceBookmark);
    ASSERT_TRUE(r.invisibleLayerBinding);

    const QByteArray container = readFile(vaultFile(r.protectedName));
    // The copy is the plaintext plus a fixed 28 bytes whatever the length;
    // EmptyFileBecomesA28ByteCopy checks the same overhead at length zero.
    EXPECT_EQ(container.size(), content.size() + 28);
    EXPECT_EQ(crypto::aesgcm::openCombined(deviceKey(), container), content);
    // The binding must verify against the record's own id, name, plaintext and container together;
    // a mismatch in any of them is expected to throw.
    EXPECT_NO_THROW(vault().verifyInvisibleLayerBinding(r.invisibleLayerBinding, r.id, r.originalName, content, container));

    // The inventory on disk must equal the in-memory list, so the save completed before protect
    // returned.
    EXPECT_EQ(inventoryOnDisk(), vault().records());
    ASSERT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("FILE_PROTECT"));
    // One FILE_PROTECT entry is worth 20 points; the later tests multiply this, e.g. 3 files give
    // 60.
    EXPECT_EQ(vault().currentPointBalance(), 20);
    EXPECT_EQ(vault().successfulUseCount(), 1);
}

TEST_F(VaultProtect, NewRecordIsSavedLastAndPublishedFirst)
{
    protect(makeUserFile(QStringLiteral("one.txt"), "1"));
    protect(makeUserFile(QStringLiteral("two.txt"), "2"));
    protect(makeUserFile(QStringLiteral("two.txt"), "2 again"));
    ASSERT_EQ(vault().records().size(), 3);
    const QList<ProtectedFileRecord> onDisk = inventoryOnDisk();
    ASSERT_EQ(onDisk.size(), 3);
    // The on-disk inventory appends the newest record at its end, while records() lists it first;
    // this pins both orders.
    EXPECT_EQ(onDisk.last(), vault().records().first());
    EXPECT_EQ(vault().records()[0].originalName, QStringLiteral("two.txt"));
    // Both leading entries are named two.txt: a repeated name adds a record instead of replacing
    // the earlier one.
    EXPECT_EQ(vault().records()[1].originalName, QStringLiteral("two.txt"));
    // The same name twice: two records and two sealed copies.
    EXPECT_NE(vault().records()[0].id, vault().records()[1].id);
    EXPECT_EQ(copiesWithExtension(QStringLiteral("ksvf")).size(), 3);
    EXPECT_EQ(vault().currentPointBalance(), 60);
}

TEST_F(VaultProtect, EmptyFileBecomesA28ByteCopy)
{
    protect(makeUserFile(QStringLiteral("empty"), QByteArray()));
    ASSERT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().records()[0].byteCount, 0);
    // Zero plaintext bytes still yield a 28-byte container, so an empty file is protected rather
    // than skipped.
    EXPECT_EQ(readFile(vaultFile(vault().records()[0].protectedName)).size(), 28);
}

TEST_F(VaultProtect, PanelButtonsFollowTheLanguage)
{
    struct Case {
        const char *code;
        const char *file;
        const char *folder;
        const char *external;
    };
    // A null code and the unknown code "xx" both fall back to the Korean prompts.
    const Case cases[] = {
        {nullptr, "보호", "폴더 선택", "외장 파일 보호"},
        {"xx", "보호", "폴더 선택", "외장 파일 보호"},
        {"en", "Protect", "Select folder", "Protect external file"},
        {"ja", "保護", "フォルダを選択", "外部ファイルを保護"},
        {"zh", "保护", "选择文件夹", "保护外置文件"},
        {"hi", "सुरक्षित करें", "फ़ोल्डर चुनें", "बाहरी फ़ाइल सुरक्षित करें"},
        {"ru", "Защитить", "Выбрать папку", "Защитить внешний файл"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code ? c.code : "none");
        setLanguage(c.code);
        // Cleared on each pass so indexes 0 to 2 are this language's three panels; no answer is
        // queued, so each panel is only recorded.
        inst.dialogs.openRequests.clear();
        vault().protectSelectedFile();
        vault().protectSelectedFolder();
        vault().protectExternalFile();
        ASSERT_EQ(inst.dialogs.openRequests.size(), 3);
        EXPECT_EQ(inst.dialogs.openRequests[0].prompt, u8(c.file));
        EXPECT_FALSE(inst.dialogs.openRequests[0].chooseDirectories);
        EXPECT_EQ(inst.dialogs.openRequests[1].prompt, u8(c.folder));
        EXPECT_TRUE(inst.dialogs.openRequests[1].chooseDirectories);
        EXPECT_EQ(inst.dialogs.openRequests[2].prompt, u8(c.external));
        EXPECT_FALSE(inst.dialogs.openRequests[2].chooseDirectories);
        // No panel carries a title, message or extension filter; only the prompt and the folder
        // flag vary.
        for (const OpenPanelRequest &r : inst.dialogs.openRequests) {
            EXPECT_TRUE(r.title.isEmpty());
            EXPECT_TRUE(r.message.isEmpty());
            EXPECT_TRUE(r.allowedExtensions.isEmpty());
        }
    }
}

TEST_F(VaultProtect, CancelledPanelsChangeNothing)
{
    const QString original = makeUserFile(QStringLiteral("keep.txt"), "keep");
    // With no answer queued every panel comes back empty, and the earlier status must survive all
    // three calls.
    vault().setStatusMessage(QStringLiteral("earlier"));
    vault().protectSelectedFile();
    vault().protectSelectedFolder();
    vault().protectExternalFile();
    EXPECT_EQ(status(), QStringLiteral("earlier"));
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(QFile::exists(original));
    // Not even an empty inventory file is written when nothing was chosen.
    EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("inventory.json"))));
}

TEST_F(VaultProtect, FailuresBeforeTheSaveKeepTheOriginalAndRecordNothing)
{
    struct Case {
        const char *what;
        FaultyFileSystem::Op op;
        const char *fragment;
        bool copyLeftUnrecorded;
    };
    // Each case faults one file-system operation on paths containing the fragment;
    // copyLeftUnrecorded marks the one case where the sealed copy was already written when the
    // inventory save failed.
    const Case cases[] = {
        {"unreadable file", FaultyFileSystem::Read, "User/", false},
        {"copy cannot be written", FaultyFileSystem::WriteAtomic, ".ksvf", false},
        {"vault folder cannot be made", FaultyFileSystem::MakeDirectory, "Vault", false},
        {"inventory cannot be saved", FaultyFileSystem::WriteAtomic, "inventory.json", true},
    };
    // One earlier protection, so an inventory exists for the sweep to trust.
    protect(makeUserFile(QStringLiteral("earlier.txt"), "earlier"));
    ASSERT_EQ(vault().records().size(), 1);
    const QList<ProtectedFileRecord> earlier = vault().records();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only this case's fault should be active when doc.txt is protected.
        inst.files.clearFailures();
        const QString original = makeUserFile(QStringLiteral("doc.txt"), "content");
        inst.files.failOn(c.op, QString::fromLatin1(c.fragment));
        protect(original);
        EXPECT_TRUE(status().startsWith(QStringLiteral("Injected failure: "))) << status().toStdString();
        EXPECT_TRUE(QFile::exists(original));
        EXPECT_EQ(vault().records(), earlier);
        EXPECT_EQ(inventoryOnDisk(), earlier);
        EXPECT_EQ(vault().currentPointBalance(), 20);
        // Earlier's copy makes 1; a failed inventory save leaves one more, 2, that no record
        // names.
        EXPECT_EQ(copiesWithExtension(QStringLiteral("ksvf")).size(), c.copyLeftUnrecorded ? 2 : 1);
        // An unrecorded copy is swept at the next start.
        inst.files.clearFailures();
        // Faults are cleared before the restart so the start-up sweep itself can run; it must
        // remove the orphan and keep exactly earlier's copy.
        restart();
        EXPECT_EQ(copiesWithExtension(QStringLiteral("ksvf")), QStringList{earlier.first().protectedName});
    }
}

TEST_F(VaultProtect, MissingFileShowsTheReadError)
{
    protect(userPath(QStringLiteral("gone.txt")));
    // The read error names the missing file, and nothing reaches the inventory.
    EXPECT_TRUE(status().contains(QStringLiteral("gone.txt"))) << status().toStdString();
    EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("inventory.json"))));
}

// A named pipe would hold the window until a writer came; it is refused at
// once with the read error, like any file that cannot be read.
TEST_F(VaultProtect, ANamedPipeChosenInTheOpenPanelFailsAtOnce)
{
    makeUserFile(QStringLiteral("other.txt"), "other");
    const QString pipe = userPath(QStringLiteral("pipe"));
    // A FIFO with mode 0600 stands in the user's folder beside an ordinary file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    protect(pipe);
    // The exact status is the EINVAL text, ": " and the path, and the pipe itself is left in
    // place.
    EXPECT_EQ(status(), QString::fromLocal8Bit(std::strerror(EINVAL)) + QStringLiteral(": ") + pipe);
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(QFileInfo(pipe).exists());
    EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("inventory.json"))));
}

TEST_F(VaultProtect, OriginalThatCannotBeRemovedStaysProtectedWithoutPoints)
{
    const QString original = makeUserFile(QStringLiteral("locked.txt"), "locked");
    // Only removal of the original fails; reading, sealing and saving succeed.
    inst.files.failOn(FaultyFileSystem::Remove, QStringLiteral("locked.txt"));
    protect(original);
    EXPECT_TRUE(status().startsWith(u8("암호화 사본은 검증됐지만 원본을 제거하지 못했습니다: Injected failure: ")))
        << status().toStdString();
    EXPECT_TRUE(QFile::exists(original));
    // The record and its copy are kept because the copy was verified, but no point entry is
    // written for a protection whose original stayed.
    ASSERT_EQ(vault().records().size(), 1);
    EXPECT_EQ(inventoryOnDisk().size(), 1);
    EXPECT_TRUE(QFile::exists(vaultFile(vault().records()[0].protectedName)));
    EXPECT_TRUE(vault().pointEntries().isEmpty());

    // The per-file step of the folder operation: false, the bare message.
    const QString other = makeUserFile(QStringLiteral("locked.txt"), "again");
    // The fault is still armed, so protectFile returns false and sets the bare error instead of
    // the prefixed one, yet still adds a second record.
    EXPECT_FALSE(vault().protectFile(other, u8("unused")));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Injected failure: ")));
    EXPECT_EQ(vault().records().size(), 2);
    EXPECT_TRUE(vault().pointEntries().isEmpty());
}

TEST_F(VaultProtect, ProtectFileLeavesTheStatusWithoutASuccessMessage)
{
    vault().setStatusMessage(QStringLiteral("before"));
    // A null success message leaves the status as it was; a given one replaces it. Both
    // protections earn points: 40 in all.
    EXPECT_TRUE(vault().protectFile(makeUserFile(QStringLiteral("a.txt"), "a"), std::nullopt));
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_TRUE(vault().protectFile(makeUserFile(QStringLiteral("b.txt"), "b"), QStringLiteral("done")));
    EXPECT_EQ(status(), QStringLiteral("done"));
    EXPECT_EQ(vault().currentPointBalance(), 40);
}

TEST_F(VaultProtect, FolderTreeProtectsVisibleRegularFilesOnly)
{
    const QStringList visible = {QStringLiteral("tree/a.txt"), QStringLiteral("tree/sub/b.txt"),
                                 QStringLiteral("tree/sub/deeper/c.bin")};
    const QStringList hidden = {QStringLiteral("tree/.secret"), QStringLiteral("tree/.git/config"),
                                QStringLiteral("tree/sub/.cache/d.txt")};
    // Hidden files and anything under a hidden folder are expected to stay; an empty folder and a
    // symbolic link add nothing to the count.
    for (const QString &f : visible + hidden)
        makeUserFile(f, f.toUtf8());
    QDir().mkpath(userPath(QStringLiteral("tree/empty")));
    QFile::link(userPath(QStringLiteral("tree/a.txt")), userPath(QStringLiteral("tree/link-to-a")));

    inst.dialogs.answerOpen(userPath(QStringLiteral("tree")));
    vault().protectSelectedFolder();
    // Three regular visible files give "3" in the summary, three records and 60 points; the link's
    // target a.txt is protected once, through its real path.
    EXPECT_EQ(status(), u8("폴더의 파일 3개를 검증·보호했습니다."));
    ASSERT_EQ(vault().records().size(), 3);
    QStringList names;
    for (const ProtectedFileRecord &r : vault().records())
        names.append(r.originalName);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.bin")}));
    for (const QString &f : visible)
        EXPECT_FALSE(QFile::exists(userPath(f)));
    for (const QString &f : hidden)
        EXPECT_TRUE(QFile::exists(userPath(f)));
    EXPECT_EQ(vault().currentPointBalance(), 60);
    EXPECT_EQ(vault().pointEntries().size(), 3);
}

TEST_F(VaultProtect, FolderWithOneLockedFileGivesThePartialSummary)
{
    for (const char *f : {"three/a.txt", "three/b.txt", "three/c.txt"})
        makeUserFile(QString::fromLatin1(f), "x");
    // b.txt is sealed and recorded but its original cannot be removed, so the summary counts 2 of
    // 3 while records count 3 and points only 40.
    inst.files.failOn(FaultyFileSystem::Remove, QStringLiteral("three/b.txt"));
    inst.dialogs.answerOpen(userPath(QStringLiteral("three")));
    vault().protectSelectedFolder();
    EXPECT_EQ(status(), u8("폴더 파일 3개 중 2개를 보호했습니다. 실패 파일은 원본을 유지했습니다."));
    EXPECT_EQ(vault().records().size(), 3);
    EXPECT_EQ(vault().currentPointBalance(), 40);
    EXPECT_TRUE(QFile::exists(userPath(QStringLiteral("three/b.txt"))));
}

TEST_F(VaultProtect, FolderWithoutProtectableFiles)
{
    makeUserFile(QStringLiteral("bare/.only-hidden"), "x");
    makeUserFile(QStringLiteral("bare/.hidden-dir/inside.txt"), "x");
    QDir().mkpath(userPath(QStringLiteral("bare/empty/emptier")));
    inst.dialogs.answerOpen(userPath(QStringLiteral("bare")));
    // Only hidden entries and empty folders are present, so nothing counts and the no-files
    // message is shown.
    vault().protectSelectedFolder();
    EXPECT_EQ(status(), u8("보호할 파일이 없는 폴더입니다."));

    inst.dialogs.answerOpen(userPath(QStringLiteral("no-such-folder")));
    vault().protectSelectedFolder();
    // A folder that does not exist gives the unreadable-folder message instead.
    EXPECT_EQ(status(), u8("선택한 폴더를 읽을 수 없습니다."));
    EXPECT_TRUE(vault().records().isEmpty());
}

// Only paths under an external storage root pass, compared as text with the
// root's trailing slash.
TEST_F(VaultProtect, ExternalFileMustLieOnExternalStorage)
{
    // Lookalike prefixes without the slash, bare roots, a relative path and "media" deeper in a
    // path all fail the text comparison.
    const char *const refused[] = {"/VolumesX/disk/a.txt", "/mediaX/a.txt", "/Volumes", "/mnt", "/home/u/media/a.txt",
                                   "media/a.txt", "/run/mediaX/a.txt", "/run/a.txt"};
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        vault().setStatusMessage(std::nullopt);
        inst.dialogs.answerOpen(QString::fromLatin1(path));
        vault().protectExternalFile();
        EXPECT_EQ(status(), u8("외장기기에 있는 파일을 선택하세요."));
    }
    // Accepted paths go on to the protection itself (which then cannot read
    // these made-up files).
    const char *const accepted[] = {"/Volumes/USB/a.txt", "/media/user/USB/a.txt", "/run/media/user/USB/a.txt",
                                    "/mnt/usb/a.txt"};
    for (const char *path : accepted) {
        SCOPED_TRACE(path);
        vault().setStatusMessage(std::nullopt);
        // The suffix makes each accepted path unreadable, so the read error naming it shows the
        // external check was passed.
        inst.dialogs.answerOpen(QString::fromLatin1(path) + QStringLiteral(".holm-test-missing"));
        vault().protectExternalFile();
        EXPECT_NE(status(), u8("외장기기에 있는 파일을 선택하세요."));
        EXPECT_TRUE(status().contains(QStringLiteral("holm-test-missing"))) << status().toStdString();
    }
    EXPECT_TRUE(vault().records().isEmpty());
}

TEST_F(VaultProtect, ExternalFileUnderAMountRootIsProtected)
{
    // Creating under /mnt needs write access there; otherwise the test is skipped instead of
    // failing.
    QTemporaryDir mount(QStringLiteral("/mnt/holm-vault-test-XXXXXX"));
    if (!mount.isValid())
        GTEST_SKIP() << "/mnt is not writable here";
    const QString original = mount.filePath(QStringLiteral("card.jpg"));
    writeFile(original, "photo");
    inst.dialogs.answerOpen(original);
    vault().protectExternalFile();
    // The external flow has its own success message, and the record keeps the path on the mount as
    // originalPath.
    EXPECT_EQ(status(), u8("외장기기 파일을 보호하고 원본을 제거했습니다."));
    EXPECT_FALSE(QFile::exists(original));
    ASSERT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().records()[0].originalPath, original);
    EXPECT_EQ(vault().currentPointBalance(), 20);
}

TEST_F(VaultProtect, SingleFilePanelAcceptsAnyLocation)
{
    // No external-storage check here: a file in the user's folder is fine.
    protect(makeUserFile(QStringLiteral("plain.txt"), "p"));
    EXPECT_EQ(vault().records().size(), 1);
}

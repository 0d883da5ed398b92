// Safe views and restores of protected files, and the vault's status clearing.

#include "VaultTestSupport.h"

#include "crypto/Crypto.h"
#include "keychain/SecureItemStore.h"
#include "vault/VaultStoreCodec.h"

#include <QDir>

#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace holm;
using namespace holm::test;

namespace {

// Prefix of every failed-restore status, followed by the bare error text; these tests compare
// statuses in Korean, the language used unless setLanguage changes it.
const char *const kRestoreFailed = "복원하지 못했습니다: ";
// Success status of a safe view, shown after the binding checks pass and the decrypted copy is
// handed to the default application.
const char *const kViewed = "5계층 결박을 검증하고 안전 열람용 임시 사본을 기본 앱에서 열었습니다.";

// Fixture for viewing and restoring protected files, built on the corrupting test base so
// file-system faults and byte corruption can be injected by path fragment.
class VaultViewRestore : public CorruptingVaultTest {
protected:
    // Protects a new file under docs/ and returns its record. The vault lists records newest first
    // (the restore test expects {newer, older}), so first() is the one just added. If protection
    // fails, the failure message carries the status and an empty record is returned.
    ProtectedFileRecord protectOne(const QByteArray &content, const QString &name = QStringLiteral("report.pdf"))
    {
        protect(makeUserFile(QStringLiteral("docs/") + name, content));
        EXPECT_FALSE(vault().records().isEmpty()) << status().toStdString();
        return vault().records().isEmpty() ? ProtectedFileRecord{} : vault().records().first();
    }
    // Expected path of the decrypted copy: the safe-view folder, the record's identifier text, a
    // hyphen, then the original name, so two files with one name never share a copy.
    QString safeViewCopy(const ProtectedFileRecord &r) const
    {
        return vault().safeViewDirectoryPath() + QLatin1Char('/') + vaultstore::uuidText(r.id) + QLatin1Char('-')
               + r.originalName;
    }
    // Rewrites the stored inventory through a change and starts again.
    void editInventory(const std::function<void(QList<ProtectedFileRecord> &)> &change)
    {
        // Edits the inventory file directly rather than through the vault, then restarts so the
        // vault loads the altered records as if they had been stored that way.
        QList<ProtectedFileRecord> records = inventoryOnDisk();
        change(records);
        writeFile(vaultFile(QStringLiteral("inventory.json")), vaultstore::encodeInventory(records));
        restart();
    }
};

} // namespace

TEST_F(VaultViewRestore, SafeViewOpensAPrivateDecryptedCopy)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    // Entry count taken before viewing, so the test can show that a view records no points.
    const qint64 entries = vault().pointEntries().size();
    vault().openProtectedSafeView(r);
    EXPECT_EQ(status(), u8(kViewed));
    const QString copy = safeViewCopy(r);
    // 47 is the identifier text (36 characters), the hyphen and the 10 characters of report.pdf.
    EXPECT_EQ(QFileInfo(copy).fileName().size(), 47);
    EXPECT_EQ(readFile(copy), QByteArray("pdf bytes"));
    // The copy is readable only by its owner, and so are its folder and the private parent folder
    // checked next.
    EXPECT_EQ(permissionsOf(copy), QStringLiteral("600"));
    EXPECT_EQ(permissionsOf(vault().safeViewDirectoryPath()), QStringLiteral("700"));
    EXPECT_EQ(permissionsOf(inst.path(QStringLiteral("PrivateTmp"))), QStringLiteral("700"));
    ASSERT_EQ(inst.workspace.opened.size(), 1);
    EXPECT_EQ(inst.workspace.opened[0], QUrl::fromLocalFile(copy));
    // The protection itself is untouched.
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_TRUE(QFile::exists(vaultFile(r.protectedName)));
    // A view neither changes the record, deletes the sealed file nor adds a point entry.
    EXPECT_EQ(vault().pointEntries().size(), entries);

    // Gone at the next start.
    restart();
    // Startup clears earlier safe-view copies, so plaintext does not outlive the session.
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST_F(VaultViewRestore, ViewingAgainReplacesTheCopyAndNamesDifferByIdentifier)
{
    const ProtectedFileRecord first = protectOne("first");
    const ProtectedFileRecord second = protectOne("second");
    vault().openProtectedSafeView(first);
    // Simulates the viewer saving over the copy; the next view must decrypt afresh rather than
    // reuse it.
    writeFile(safeViewCopy(first), "changed by the viewer application");
    vault().openProtectedSafeView(first);
    vault().openProtectedSafeView(second);
    // The first copy is back to its original bytes, and each identifier has its own file.
    EXPECT_EQ(readFile(safeViewCopy(first)), QByteArray("first"));
    EXPECT_EQ(readFile(safeViewCopy(second)), QByteArray("second"));
    // Two views of one record leave one file, not two, so the folder holds exactly two.
    EXPECT_EQ(QDir(vault().safeViewDirectoryPath()).entryList(QDir::Files).size(), 2);
}

// Each failure shows its own message alone, and none leaves a copy or opens anything.
TEST_F(VaultViewRestore, SafeViewFailuresShowTheBareMessage)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    // A name that no longer matches the binding.
    ProtectedFileRecord renamed = r;
    // A changed original name no longer matches the stored binding, so opening is refused as a bad
    // format.
    renamed.originalName = QStringLiteral("other.pdf");
    vault().openProtectedSafeView(renamed);
    EXPECT_EQ(status(), u8("보호 파일 형식이 올바르지 않습니다."));

    // Makes the keychain read fail; the status carries the keychain error code.
    inst.keychain.failCopy = keychain::kAuthFailed;
    vault().openProtectedSafeView(r);
    EXPECT_EQ(status(), u8("Keychain 오류 (-25293)"));
    inst.keychain.failCopy.reset();

    // A read fault on the sealed .ksvf file surfaces as the injected error itself.
    corrupting.failOn(FaultyFileSystem::Read, QStringLiteral(".ksvf"), 1);
    vault().openProtectedSafeView(r);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Injected failure: ")));

    // The one private folder cannot take the copy.
    corrupting.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("SafeView"), 1);
    vault().openProtectedSafeView(r);
    EXPECT_EQ(status(),
        u8("이 사용자만 열 수 있는 임시 폴더 어디에도 안전 열람용 사본을 쓰지 못했습니다: ")
            + QStringLiteral("Injected failure: ") + safeViewCopy(r));

    // After all four failures nothing has been opened and no copy remains.
    EXPECT_TRUE(inst.workspace.opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(safeViewCopy(r)));
}

namespace {

// The private folders as the application finds them, in the test's own
// environment: a scratch home, a scratch temporary folder, sticky and open
// to everyone as /tmp is, and a scratch runtime folder or none.
class SafeViewOnScratchFolders : public VaultViewRestore {
protected:
    // Chooses whether SetUp provides a runtime folder, which changes the list of private folders.
    virtual bool hasRuntimeFolder() const = 0;
    // Points HOME and TMPDIR at scratch folders and sets or clears XDG_RUNTIME_DIR before the
    // vault is built. The previous values are saved first so TearDown can put them back.
    void SetUp() override
    {
        ASSERT_TRUE(inst.root.isValid());
        for (const char *name : { "HOME", "TMPDIR", "XDG_RUNTIME_DIR" })
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        const QString home = inst.path(QStringLiteral("home"));
        const QString tmp = inst.path(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(tmp));
        // 01777 makes the scratch temp folder sticky and writable by all, like the machine's /tmp.
        ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        qunsetenv("XDG_RUNTIME_DIR");
        if (hasRuntimeFolder()) {
            const QString runtime = inst.path(QStringLiteral("runtime"));
            ASSERT_TRUE(QDir().mkpath(runtime));
            // A runtime folder that only its owner may open.
            ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
        // Default private folders are read only after the environment has been changed, so they
        // resolve to the scratch paths. This has to happen before the base SetUp, because
        // services() dereferences m_folders with no check for an empty optional.
        m_folders.emplace(inst.path(QStringLiteral("AppSupport")), Folders::defaultPrivateFolders());
        VaultViewRestore::SetUp();
    }
    void TearDown() override
    {
        // Restores every saved variable: values that were set come back, the others are unset
        // again.
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    PlatformServices services() override
    {
        PlatformServices s = VaultViewRestore::services();
        s.folders = &*m_folders;
        return s;
    }

    // The name every start looks for in the shared temporary folder.
    static QString sharedName()
    {
        // Qt's temp path follows TMPDIR, so this lands in the scratch temp folder, named by the
        // real user id.
        return QDir(QDir::tempPath()).filePath(QStringLiteral("holmcrest-%1").arg(::getuid()));
    }
    // The user's own folder that takes its place.
    static QString cacheFolder()
    {
        // The cache location follows the scratch HOME, so the fallback folder is scratch too.
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
            .filePath(QStringLiteral("KestruneHolmcrest"));
    }
    static void removeEntry(const QString &path)
    {
        // rm -rf removes files, folders and links alike; for a link it removes the link, not its
        // target.
        QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), path });
    }

    // The safe-view folder inside one of the private folders.
    static QString safeViewIn(const QString &privateFolder)
    {
        return QDir(privateFolder).filePath(QStringLiteral("KestruneHolmcrest-SafeView"));
    }
    static QString copyIn(const QString &privateFolder, const ProtectedFileRecord &r)
    {
        return QDir(safeViewIn(privateFolder)).filePath(vaultstore::uuidText(r.id) + QLatin1Char('-') + r.originalName);
    }
    static QStringList entriesOf(const QString &folder)
    {
        // Hidden and system entries are included so leftovers such as partial atomic-write files
        // are caught.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::optional<Folders> m_folders;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// Without a runtime folder, the first place for decrypted copies lies in the
// machine's shared temporary folder, under a name any user may take first.
class SafeViewWithoutRuntimeFolder : public SafeViewOnScratchFolders {
protected:
    bool hasRuntimeFolder() const override { return false; }
};

// The runtime folder is a small memory file system that fills up.
class SafeViewWithAFullFolder : public SafeViewOnScratchFolders {
protected:
    bool hasRuntimeFolder() const override { return true; }
    // First default private folder; with XDG_RUNTIME_DIR set this is the runtime folder, as the
    // order check in the first test of this fixture confirms.
    static QString runtimeFolder() { return Folders::defaultPrivateFolders().value(0); }
};

} // namespace

// Whatever stands under the shared name that is not this user's own private
// folder is neither used nor changed: the copy goes to the user's cache
// folder, private as ever, and the next start removes it there.
TEST_F(SafeViewWithoutRuntimeFolder, ViewGoesToTheUsersOwnFolderWhateverHoldsTheSharedName)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    const QString planted = sharedName();
    const QString elsewhere = inst.path(QStringLiteral("elsewhere"));
    const QString copy = QDir(cacheFolder())
                             .filePath(QStringLiteral("KestruneHolmcrest-SafeView/") + vaultstore::uuidText(r.id)
                                 + QStringLiteral("-report.pdf"));
    // Creates a folder and sets its mode exactly, ignoring the umask.
    auto makeFolder = [](const QString &path, mode_t mode) {
        ASSERT_TRUE(QDir().mkdir(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    struct Case {
        const char *name;
        std::function<void()> plant;
        bool needsRoot;
    };
    // Each case plants a different entry under the shared name; none of them may be used or
    // changed.
    const Case cases[] = {
        { "another user's folder",
            [&] {
                makeFolder(planted, 0700);
                // Gives the folder to a different user id, which only root can do; hence
                // needsRoot.
                ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
            },
            true },
        { "a folder of ours anyone may write into", [&] { makeFolder(planted, 0777); }, false },
        { "a link to a private folder",
            [&] {
                makeFolder(elsewhere, 0700);
                // The shared name becomes a link to a private folder of ours, which must still be
                // refused and left empty.
                ASSERT_TRUE(QFile::link(elsewhere, planted));
            },
            false },
        { "a file", [&] { writeFile(planted, "planted"); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The chown case is skipped when not running as root.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // Clears what the previous case planted.
        removeEntry(planted);
        c.plant();
        struct stat before { };
        // lstat describes the planted entry itself, not a link's target, so mode and owner can be
        // compared afterwards.
        ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &before), 0);
        // Restart so the vault chooses its folders again with the planted entry in place.
        restart();
        inst.workspace.opened.clear();

        vault().openProtectedSafeView(r);
        EXPECT_EQ(status(), u8(kViewed));
        ASSERT_EQ(inst.workspace.opened.size(), 1);
        EXPECT_EQ(inst.workspace.opened[0], QUrl::fromLocalFile(copy));
        EXPECT_EQ(readFile(copy), QByteArray("pdf bytes"));
        EXPECT_EQ(permissionsOf(copy), QStringLiteral("600"));
        EXPECT_EQ(permissionsOf(QFileInfo(copy).absolutePath()), QStringLiteral("700"));
        // The cache fallback and its safe-view folder are created owner-only.
        EXPECT_EQ(permissionsOf(cacheFolder()), QStringLiteral("700"));

        struct stat after { };
        ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // A planted folder gets nothing written into it; a planted file or link is not a
        // directory, so the first clause holds for them.
        EXPECT_TRUE(!S_ISDIR(after.st_mode) || QDir(planted).isEmpty());
        // The link's target stays empty: the copy was never written through the link.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());

        // The next start removes the copy from the cache folder too.
        restart();
        EXPECT_FALSE(QFileInfo::exists(copy));
        removeEntry(elsewhere);
    }
}

// What another user links under the shared name is not one of the
// application's own places: the user's files it points to stay theirs to
// protect.
TEST_F(SafeViewWithoutRuntimeFolder, ALinkUnderTheSharedNameLeavesItsTargetToTheUser)
{
    removeEntry(sharedName());
    const QString mine = makeUserFile(QStringLiteral("mine.txt"), "mine");
    // Another user's link under the shared name points at the folder holding the user's file.
    ASSERT_TRUE(QFile::link(QFileInfo(mine).absolutePath(), sharedName()));
    // Startup must not sweep through the link, or mine.txt would be gone before it is protected.
    restart();
    protect(mine);
    // Protection succeeds only if the file is still there; the status is printed if it is not.
    EXPECT_EQ(vault().records().size(), 1) << status().toStdString();
}

// With no private folder left at all, the view is refused in the interface
// language, naming where it looked; nothing is written or opened.
TEST_F(SafeViewWithoutRuntimeFolder, RefusalWithoutAnyPrivateFolderSpeaksTheInterfaceLanguage)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    removeEntry(sharedName());
    // Files under both candidate names leave no private folder to use.
    writeFile(sharedName(), "planted");
    writeFile(cacheFolder(), "planted");
    restart();
    const struct {
        const char *code;
        const char *refusal;
    } rows[] = {
        { "ko", "이 사용자만 열 수 있는 임시 폴더가 없어 안전 열람용 사본을 만들지 않았습니다: " },
        { "en", "There is no temporary folder that only this user can open, so no safe-view copy was made: " },
        { "ja", "このユーザーだけが開ける一時フォルダがないため、安全閲覧用のコピーを作成しませんでした: " },
        { "zh", "没有只有此用户才能打开的临时文件夹，因此未创建安全查看用的副本: " },
        { "hi",
            "ऐसा कोई अस्थायी फ़ोल्डर नहीं है जिसे केवल यही उपयोगकर्ता खोल सके, इसलिए सुरक्षित दृश्य की प्रति "
            "नहीं बनाई गई: " },
        { "ru",
            "Нет временной папки, которую может открыть только этот пользователь, поэтому копия для безопасного "
            "просмотра не создана: " },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        setLanguage(row.code);
        vault().openProtectedSafeView(r);
        // The refusal lists each place looked at, in order, joined by a comma and space.
        EXPECT_EQ(status(), u8(row.refusal) + sharedName() + QStringLiteral(", ") + cacheFolder());
    }
    EXPECT_TRUE(inst.workspace.opened.isEmpty());
    // Both planted files are left unchanged.
    EXPECT_EQ(readFile(sharedName()), QByteArray("planted"));
    EXPECT_EQ(readFile(cacheFolder()), QByteArray("planted"));
}

// A private folder that cannot take the copy keeps nothing of it, and the
// next of the list takes it, private as ever; the next start clears both.
TEST_F(SafeViewWithAFullFolder, TheCopyMovesOnToTheNextPrivateFolder)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    // With a runtime folder, the order is runtime, then the shared temp name, then the cache
    // folder.
    ASSERT_EQ(m_folders->privateFolders(), (QStringList { runtimeFolder(), sharedName(), cacheFolder() }));
    const struct {
        const char *where;
        // Two ways the runtime folder can be full: writing the copy, or creating the safe-view
        // folder.
        FaultyFileSystem::Op op;
    } rows[] = {
        { "the copy", FaultyFileSystem::WriteAtomic },
        { "the safe-view folder", FaultyFileSystem::MakeDirectory },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.where);
        restart();
        // An earlier view's copy, from when the folder had room.
        vault().openProtectedSafeView(r);
        // Before the fault the copy lands in the runtime folder, leaving an earlier copy there.
        ASSERT_EQ(readFile(copyIn(runtimeFolder(), r)), QByteArray("pdf bytes"));
        inst.workspace.opened.clear();

        // From now on, writes under the runtime folder fail as a full disk.
        corrupting.failOn(row.op, runtimeFolder(), -1, ENOSPC);
        vault().openProtectedSafeView(r);
        // Faults are cleared right after the view, so the checks below see the real files.
        corrupting.clearFailures();
        EXPECT_EQ(status(), u8(kViewed));
        // The second place on the list, the shared temp name, takes the copy.
        const QString copy = copyIn(sharedName(), r);
        ASSERT_EQ(inst.workspace.opened.size(), 1);
        EXPECT_EQ(inst.workspace.opened[0], QUrl::fromLocalFile(copy));
        EXPECT_EQ(readFile(copy), QByteArray("pdf bytes"));
        EXPECT_EQ(permissionsOf(copy), QStringLiteral("600"));
        EXPECT_EQ(permissionsOf(safeViewIn(sharedName())), QStringLiteral("700"));
        // The shared folder is created owner-only.
        EXPECT_EQ(permissionsOf(sharedName()), QStringLiteral("700"));
        // The runtime safe-view folder holds nothing: neither the earlier copy nor a partial one.
        EXPECT_EQ(entriesOf(safeViewIn(runtimeFolder())), QStringList());
        // The cache folder was never needed, so it is not even created.
        EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
        EXPECT_EQ(vault().records().size(), 1);

        // The next start clears the folder that took it; the full one is
        // the first again.
        restart();
        EXPECT_FALSE(QFileInfo::exists(copy));
        vault().openProtectedSafeView(r);
        // After restart the runtime folder, no longer faulted, is first again.
        EXPECT_EQ(readFile(copyIn(runtimeFolder(), r)), QByteArray("pdf bytes"));
        restart();
        // A further start removes the safe-view folders entirely, not just their files.
        EXPECT_FALSE(QFileInfo::exists(safeViewIn(runtimeFolder())));
        EXPECT_FALSE(QFileInfo::exists(safeViewIn(sharedName())));
    }
}

// A sealed copy that cannot be read is no folder's fault: its own error
// shows, and no other folder is tried.
TEST_F(SafeViewWithAFullFolder, AnUnreadableSealedCopyIsNotTriedElsewhere)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    // A read fault on the sealed file while reading it in parts.
    corrupting.failOn(FaultyFileSystem::ReadPart, QStringLiteral(".ksvf"), 1);
    vault().openProtectedSafeView(r);
    // The bare read error with the sealed file's path is shown, without the all-folders-failed
    // wording.
    EXPECT_EQ(status(), QStringLiteral("Injected failure: ") + vaultFile(r.protectedName));
    EXPECT_TRUE(inst.workspace.opened.isEmpty());
    // No folder was tried, so no safe-view folder has any entries.
    for (const QString &folder : { runtimeFolder(), sharedName(), cacheFolder() })
        EXPECT_EQ(entriesOf(safeViewIn(folder)), QStringList()) << folder.toStdString();
}

// When no private folder can take the copy, the view is refused in the
// interface language; the platform's English errors only follow it.
TEST_F(SafeViewWithAFullFolder, EveryFolderFullIsRefusedInTheInterfaceLanguage)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    const struct {
        const char *code;
        const char *refusal;
    } rows[] = {
        { "ko", "이 사용자만 열 수 있는 임시 폴더 어디에도 안전 열람용 사본을 쓰지 못했습니다: " },
        { "en", "The safe-view copy could not be written in any temporary folder that only this user can open: " },
        { "ja", "このユーザーだけが開ける一時フォルダのどこにも安全閲覧用のコピーを書き込めませんでした: " },
        { "zh", "无法在任何只有此用户才能打开的临时文件夹中写入安全查看用的副本: " },
        { "hi",
            "सुरक्षित दृश्य की प्रति ऐसे किसी भी अस्थायी फ़ोल्डर में नहीं लिखी जा सकी जिसे केवल यही "
            "उपयोगकर्ता खोल सके: " },
        { "ru",
            "Не удалось записать копию для безопасного просмотра ни в одну временную папку, которую может "
            "открыть только этот пользователь: " },
    };
    // Every copy write under a safe-view folder fails as a full disk; the expected text below
    // lists three failures, so the fault reaches the writes in all three folders.
    corrupting.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("KestruneHolmcrest-SafeView"), -1, ENOSPC);
    // Failures are joined with "; " in the order the folders are tried.
    const QString failures = QStringLiteral("Injected failure: ") + copyIn(runtimeFolder(), r)
        + QStringLiteral("; Injected failure: ") + copyIn(sharedName(), r) + QStringLiteral("; Injected failure: ")
        + copyIn(cacheFolder(), r);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        setLanguage(row.code);
        vault().openProtectedSafeView(r);
        EXPECT_EQ(status(), u8(row.refusal) + failures);
    }
    EXPECT_TRUE(inst.workspace.opened.isEmpty());
    for (const QString &folder : { runtimeFolder(), sharedName(), cacheFolder() }) {
        EXPECT_EQ(entriesOf(safeViewIn(folder)), QStringList()) << folder.toStdString();
        // The folders themselves were still created owner-only before the writes failed.
        EXPECT_EQ(permissionsOf(folder), QStringLiteral("700"));
    }
}

TEST_F(VaultViewRestore, RecordWithoutBindingIsViewedAndRestored)
{
    protectOne("unbound");
    // Removes the binding from the stored record; such records can still be viewed and restored.
    editInventory([](QList<ProtectedFileRecord> &records) { records[0].invisibleLayerBinding.reset(); });
    const ProtectedFileRecord r = vault().records().first();
    ASSERT_FALSE(r.invisibleLayerBinding);
    vault().openProtectedSafeView(r);
    EXPECT_EQ(status(), u8(kViewed));
    // Queues the path the save panel will return for the next restore.
    inst.dialogs.answerSave(userPath(QStringLiteral("back.pdf")));
    vault().restoreProtectedOriginal(r);
    EXPECT_EQ(status(), u8("선택한 위치에 파일을 복원했습니다."));
    EXPECT_EQ(readFile(userPath(QStringLiteral("back.pdf"))), QByteArray("unbound"));
}

TEST_F(VaultViewRestore, StatusClearingRemovesWhateverTextIsShown)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    // The view schedules the clearing of its status message.
    vault().openProtectedSafeView(r);
    // Another vault action's text is cleared by the same pending clearing.
    vault().setStatusMessage(QStringLiteral("a later text"));
    // Waits up to ten seconds for the message to become empty.
    EXPECT_TRUE(waitUntil([&] { return !vault().statusMessage(); }, std::chrono::seconds(10)));
}

TEST_F(VaultViewRestore, NewerClearingReplacesThePendingOne)
{
    vault().setStatusMessage(QStringLiteral("shown"));
    // Scheduling again replaces the pending clearing, so the zero-delay one never fires.
    vault().scheduleStatusClear(0);
    vault().scheduleStatusClear(3600);
    // After 200 ms the hour-long clearing still has not run, so the text remains.
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(status(), QStringLiteral("shown"));
    vault().scheduleStatusClear(0);
    EXPECT_TRUE(waitUntil([&] { return !vault().statusMessage(); }));

    // A service that is gone is left alone by its clearing.
    vault().setStatusMessage(QStringLiteral("shown"));
    vault().scheduleStatusClear(0);
    // Destroys the vault while a clearing is pending; the spin gives it time to fire, and the test
    // passes if nothing happens to the destroyed vault.
    m_vault.reset();
    spin(std::chrono::milliseconds(100));
}

TEST_F(VaultViewRestore, RestoreWritesTheOriginalAndEndsTheProtection)
{
    // Three records, so restoring the middle one shows the order of the rest is kept.
    const ProtectedFileRecord older = protectOne("older", QStringLiteral("a.txt"));
    const ProtectedFileRecord r = protectOne("pdf bytes");
    const ProtectedFileRecord newer = protectOne("newer", QStringLiteral("c.txt"));
    const qint64 balance = vault().currentPointBalance();
    const QString target = userPath(QStringLiteral("restored.pdf"));
    inst.dialogs.answerSave(target);
    vault().restoreProtectedOriginal(r);
    EXPECT_EQ(status(), u8("선택한 위치에 파일을 복원했습니다."));
    EXPECT_EQ(readFile(target), QByteArray("pdf bytes"));
    // Remaining records stay newest first, in memory and as stored on disk.
    EXPECT_EQ(vault().records(), (QList<ProtectedFileRecord>{newer, older}));
    EXPECT_EQ(inventoryOnDisk(), vault().records());
    EXPECT_FALSE(QFile::exists(vaultFile(r.protectedName)));
    // The newest point entry is the unprotect action, with zero points earned or spent, so the
    // balance is unchanged.
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE"));
    EXPECT_EQ(vault().pointEntries()[0].earnedPoints, 0);
    EXPECT_EQ(vault().pointEntries()[0].spentPoints, 0);
    EXPECT_EQ(vault().currentPointBalance(), balance);

    ASSERT_EQ(inst.dialogs.saveRequests.size(), 1);
    const SavePanelRequest &p = inst.dialogs.saveRequests[0];
    EXPECT_EQ(p.title, u8("보호 파일 원본 복원"));
    EXPECT_EQ(p.prompt, u8("복원"));
    // The panel proposes the original name and starts in the folder the original came from.
    EXPECT_EQ(p.proposedName, QStringLiteral("report.pdf"));
    EXPECT_EQ(p.startDirectory, userPath(QStringLiteral("docs")));
}

TEST_F(VaultViewRestore, RestorePanelFollowsTheLanguage)
{
    const ProtectedFileRecord r = protectOne("x");
    struct Case {
        const char *code, *title, *button;
    };
    const Case cases[] = {
        {"ko", "보호 파일 원본 복원", "복원"},
        {"en", "Restore protected original", "Restore"},
        {"ja", "保護原本を復元", "復元"},
        {"zh", "恢复受保护原件", "恢复"},
        {"hi", "सुरक्षित मूल बहाल करें", "बहाल करें"},
        {"ru", "Восстановить защищённый оригинал", "Восстановить"},
        {"fr", "보호 파일 원본 복원", "복원"},
    };
    vault().setStatusMessage(QStringLiteral("kept"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        setLanguage(c.code);
        inst.dialogs.saveRequests.clear();
        // No save answer is queued, so the panel counts as cancelled.
        vault().restoreProtectedOriginal(r);  // cancelled
        ASSERT_EQ(inst.dialogs.saveRequests.size(), 1);
        EXPECT_EQ(inst.dialogs.saveRequests[0].title, u8(c.title));
        EXPECT_EQ(inst.dialogs.saveRequests[0].prompt, u8(c.button));
    }
    // A cancelled restore leaves the status text as it was.
    EXPECT_EQ(status(), QStringLiteral("kept"));
    EXPECT_EQ(vault().records().size(), 1);
}

TEST_F(VaultViewRestore, RestoreNeverOverwrites)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    const QString file = makeUserFile(QStringLiteral("taken.pdf"), "someone else's");
    const QString folder = userPath(QStringLiteral("a-folder"));
    QDir().mkpath(folder);
    // Both an existing file and an existing folder at the chosen path are refused with the same
    // message.
    for (const QString &target : {file, folder}) {
        inst.dialogs.answerSave(target);
        vault().restoreProtectedOriginal(r);
        EXPECT_EQ(status(), u8("원래 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
    }
    // The existing file, the record and the sealed copy all stay as they were.
    EXPECT_EQ(readFile(file), QByteArray("someone else's"));
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_TRUE(QFile::exists(vaultFile(r.protectedName)));
}

TEST_F(VaultViewRestore, RestoreFailureRows)
{
    // One row per failure point: which operation fails on which path fragment, what to corrupt,
    // whether the restored file should remain, and whether the exact format error is expected.
    struct Case {
        const char *what;
        FaultyFileSystem::Op op;
        const char *fragment;
        const char *corrupt;
        bool targetRemains;
        bool invalidContainer;
    };
    const Case cases[] = {
        {"sealed copy unreadable", FaultyFileSystem::Read, ".ksvf", nullptr, false, false},
        {"altered sealed copy", FaultyFileSystem::Size, "nothing", ".ksvf", false, false},
        {"target cannot be written", FaultyFileSystem::WriteNew, "out.pdf", nullptr, false, false},
        // Read back before it takes the name: nothing is left at the target.
        {"target cannot be read back", FaultyFileSystem::Read, "out.pdf", nullptr, false, false},
        {"digests differ", FaultyFileSystem::Size, "nothing", "out.pdf", false, true},
        // The list is saved before the copy is deleted: a failed save leaves
        // record and copy together, and the restored file with the user.
        {"inventory cannot be saved", FaultyFileSystem::WriteAtomic, "inventory.json", nullptr, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        corrupting.clearFailures();
        corrupting.corruptFragment.clear();
        // Each row starts from no target file, a fresh vault and a freshly protected record.
        QFile::remove(userPath(QStringLiteral("out.pdf")));
        restart();
        const ProtectedFileRecord r = protectOne("pdf bytes");
        const QList<ProtectedFileRecord> before = vault().records();
        const qsizetype entries = vault().pointEntries().size();
        corrupting.failOn(c.op, QString::fromLatin1(c.fragment));
        if (c.corrupt)
            corrupting.corruptFragment = QString::fromLatin1(c.corrupt);
        inst.dialogs.answerSave(userPath(QStringLiteral("out.pdf")));
        vault().restoreProtectedOriginal(r);
        EXPECT_TRUE(status().startsWith(u8(kRestoreFailed))) << status().toStdString();
        if (c.invalidContainer) {
            EXPECT_EQ(status(), u8(kRestoreFailed) + u8("보호 파일 형식이 올바르지 않습니다."));
        }
        // Only the failed inventory save leaves the restored file in place.
        EXPECT_EQ(QFile::exists(userPath(QStringLiteral("out.pdf"))), c.targetRemains);
        // In every row the records, sealed file and point entries are unchanged.
        EXPECT_EQ(vault().records(), before);
        EXPECT_TRUE(QFile::exists(vaultFile(r.protectedName)));
        EXPECT_EQ(vault().pointEntries().size(), entries);
        corrupting.clearFailures();
        corrupting.corruptFragment.clear();
        // The file keeps the saving order (new records last).
        QList<ProtectedFileRecord> onDisk = inventoryOnDisk();
        // The stored list keeps saving order, with new records last; sorting newest first by
        // createdAt matches the in-memory order.
        std::stable_sort(onDisk.begin(), onDisk.end(),
                         [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
        EXPECT_EQ(onDisk, before);
    }
    // After all that, a plain restore still works.
    restart();
    inst.dialogs.answerSave(userPath(QStringLiteral("final.pdf")));
    // The first record, newest first, is the one protected in the last row; it restores normally.
    vault().restoreProtectedOriginal(vault().records().first());
    EXPECT_EQ(readFile(userPath(QStringLiteral("final.pdf"))), QByteArray("pdf bytes"));
}

TEST_F(VaultViewRestore, BindingMismatchRefusesTheRestore)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    // Renaming the original in the stored record breaks the binding check.
    editInventory([](QList<ProtectedFileRecord> &records) { records[0].originalName = QStringLiteral("renamed.pdf"); });
    inst.dialogs.answerSave(userPath(QStringLiteral("out.pdf")));
    vault().restoreProtectedOriginal(vault().records().first());
    EXPECT_EQ(status(), u8(kRestoreFailed) + u8("보호 파일 형식이 올바르지 않습니다."));
    // The refusal leaves no file at the target and keeps the sealed copy.
    EXPECT_FALSE(QFile::exists(userPath(QStringLiteral("out.pdf"))));
    EXPECT_TRUE(QFile::exists(vaultFile(r.protectedName)));
}

// Deleting the sealed copy comes after the saved list: when it fails, the
// restore has still happened, and the copy no record names goes at the next start.
TEST_F(VaultViewRestore, CopyThatCannotBeDeletedIsSweptAtTheNextStart)
{
    const ProtectedFileRecord r = protectOne("pdf bytes");
    // Deleting the sealed file fails; the restore is still complete because the list was already
    // saved.
    corrupting.failOn(FaultyFileSystem::Remove, QStringLiteral(".ksvf"));
    inst.dialogs.answerSave(userPath(QStringLiteral("out.pdf")));
    vault().restoreProtectedOriginal(r);
    EXPECT_EQ(status(), u8("선택한 위치에 파일을 복원했습니다."));
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(inventoryOnDisk().isEmpty());
    EXPECT_TRUE(QFile::exists(vaultFile(r.protectedName)));
    EXPECT_EQ(readFile(userPath(QStringLiteral("out.pdf"))), QByteArray("pdf bytes"));
    corrupting.clearFailures();
    restart();
    // The next start removes the sealed file no record names.
    EXPECT_FALSE(QFile::exists(vaultFile(r.protectedName)));
}

// Files sealed and opened in parts: sizes around the edge of a part and
// across several parts seal to the one AES-GCM form of the whole, bind the
// digests of the whole, and come back byte for byte.
TEST_F(VaultViewRestore, FilesOfManyPartsComeBackByteForByte)
{
    // Parts are 4 MiB (4194304 bytes); sizes just under, at and over one part, plus two parts and
    // 3 bytes.
    constexpr qsizetype kPart = qsizetype(4) << 20;
    for (const qsizetype size : { kPart - 1, kPart, kPart + 1, 2 * kPart + 3 }) {
        SCOPED_TRACE(size);
        const QByteArray content = crypto::randomBytes(size);
        const ProtectedFileRecord r = protectOne(content, QStringLiteral("big.bin"));
        const QByteArray sealed = readFile(vaultFile(r.protectedName));
        // The combined AES-GCM form adds a 12-byte nonce and a 16-byte tag: size plus 28.
        ASSERT_EQ(sealed.size(), size + 28);
        // Opening the whole sealed file in one call gives the content, so the part-wise sealing
        // produces the same form as sealing it whole.
        EXPECT_TRUE(crypto::aesgcm::openCombined(deviceKey(), sealed) == content);
        ASSERT_TRUE(r.invisibleLayerBinding.has_value());
        // The binding holds digests of the whole plaintext and of the whole sealed file.
        EXPECT_EQ(r.invisibleLayerBinding->contentSHA256, QString::fromLatin1(crypto::sha256(content).toHex()));
        EXPECT_EQ(r.invisibleLayerBinding->encryptedObjectSHA256, QString::fromLatin1(crypto::sha256(sealed).toHex()));
        EXPECT_EQ(r.byteCount, size);

        vault().openProtectedSafeView(r);
        EXPECT_EQ(status(), u8(kViewed));
        EXPECT_TRUE(readFile(safeViewCopy(r)) == content);

        const QString target = userPath(QStringLiteral("back.bin"));
        inst.dialogs.answerSave(target);
        vault().restoreProtectedOriginal(r);
        EXPECT_EQ(status(), u8("선택한 위치에 파일을 복원했습니다."));
        EXPECT_TRUE(readFile(target) == content);
        // The user folder holds only the restored file; no temporary file is left beside it.
        EXPECT_EQ(QDir(userPath(QString())).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("back.bin") });
        // Removed so the next size's restore is not refused for overwriting.
        QFile::remove(target);
    }
}

// A byte altered in a later part is found only at the end: by then plaintext
// was written, but beside the target, and it goes with the failure.
TEST_F(VaultViewRestore, CopyAlteredPastTheFirstPartLeavesNothingBehind)
{
    // 9 MiB plus 5 bytes spans three 4 MiB parts.
    const QByteArray content = crypto::randomBytes((qsizetype(9) << 20) + 5);
    const ProtectedFileRecord r = protectOne(content, QStringLiteral("big.bin"));
    QByteArray sealed = readFile(vaultFile(r.protectedName));
    // Skips the 12-byte nonce and flips one bit at ciphertext offset 6 MiB, inside the second
    // part.
    sealed[12 + (qsizetype(6) << 20)] = char(sealed[12 + (qsizetype(6) << 20)] ^ 0x01);
    writeFile(vaultFile(r.protectedName), sealed);

    const QString target = userPath(QStringLiteral("back.bin"));
    inst.dialogs.answerSave(target);
    vault().restoreProtectedOriginal(r);
    // The tag check at the end of decryption reports the alteration.
    EXPECT_EQ(status(), u8(kRestoreFailed) + u8("AES-256-GCM open: authentication failed (wrong key or altered data)"));
    // The plaintext written beside the target is removed with the failure, leaving the user folder
    // empty.
    EXPECT_TRUE(QDir(userPath(QString())).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(vault().records().size(), 1);

    // Viewing the altered copy fails too, opening nothing and leaving no copy.
    vault().openProtectedSafeView(r);
    EXPECT_TRUE(inst.workspace.opened.isEmpty());
    EXPECT_TRUE(QDir(vault().safeViewDirectoryPath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

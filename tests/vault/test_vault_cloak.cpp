// Cloaking a file under an alias, opening it, and removing the cloaking,
// for current records (a sealed copy in the vault) and legacy ones (a file
// hidden in its own place).

#include "VaultTestSupport.h"

#include "crypto/Crypto.h"
#include "vault/VaultStoreCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace holm;
using namespace holm::test;

namespace {

const char *const kCloakFailed = "클로킹하지 못했습니다: ";
const char *const kUncloakFailed = "클로킹을 해제하지 못했습니다: ";

class VaultCloak : public CorruptingVaultTest {
protected:
    CloakedFileRecord cloakOne(const QByteArray &content, const QString &name = QStringLiteral("diary.txt"))
    {
        cloak(makeUserFile(name, content), QStringLiteral("groceries"));
        EXPECT_FALSE(vault().cloakedRecords().isEmpty()) << status().toStdString();
        return vault().cloakedRecords().isEmpty() ? CloakedFileRecord {} : vault().cloakedRecords().first();
    }
    QList<CloakedFileRecord> cloakedOnDisk() const
    {
        return vaultstore::decodeCloakedRecords(readFile(vaultFile(QStringLiteral("cloaked-files.json"))));
    }
};

} // namespace

TEST_F(VaultCloak, CloakingSealsUnderTheAliasAndRemovesTheOriginal)
{
    const QString original = makeUserFile(QStringLiteral("diary.txt"), "dear diary");
    cloak(original, QStringLiteral("  weekly  groceries \n"));
    EXPECT_EQ(status(), u8("weekly  groceries 별칭으로 암호화 클로킹하고 5계층 비가시적 결박을 완료했습니다."));
    EXPECT_FALSE(QFile::exists(original));
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    const CloakedFileRecord r = vault().cloakedRecords().first();
    EXPECT_EQ(r.alias, QStringLiteral("weekly  groceries"));
    EXPECT_EQ(r.name, QStringLiteral("diary.txt"));
    EXPECT_EQ(r.encryptedName, vaultstore::uuidText(r.id) + QStringLiteral(".kscl"));
    EXPECT_EQ(r.path, vaultFile(*r.encryptedName));
    EXPECT_EQ(r.originalPath, original);
    EXPECT_EQ(r.byteCount, 10);
    EXPECT_FALSE(r.securityBookmark);
    const QByteArray container = readFile(r.path);
    EXPECT_EQ(crypto::aesgcm::openCombined(deviceKey(), container), QByteArray("dear diary"));
    EXPECT_NO_THROW(
        vault().verifyInvisibleLayerBinding(r.invisibleLayerBinding, r.id, r.name, "dear diary", container));
    EXPECT_EQ(cloakedOnDisk(), vault().cloakedRecords());
    ASSERT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("FILE_CLOAK_APPLY"));
    EXPECT_EQ(vault().currentPointBalance(), 20);
    EXPECT_EQ(vault().successfulUseCount(), 1);
    // Cloaked files are not protected files.
    EXPECT_TRUE(vault().records().isEmpty());
}

TEST_F(VaultCloak, AlertTextsFollowTheLanguage)
{
    struct Case {
        const char *code;
        const char *button, *message, *informative, *apply, *cancel, *placeholder;
    };
    const Case cases[] = {
        { "ko", "클로킹", "클로킹 별칭", "보호 파일 목록에 표시할 별칭을 입력하세요.", "적용", "취소",
            "표시할 별칭을 입력하세요" },
        { "en", "Cloak", "Cloaking alias", "Enter the alias shown in Protected Files.", "Apply", "Cancel",
            "Enter an alias" },
        { "ja", "クローク", "クローク別名", "保護ファイル一覧に表示する別名を入力してください。", "適用", "キャンセル",
            "表示する別名を入力" },
        { "zh", "隐藏保护", "隐藏保护别名", "请输入受保护文件列表中显示的别名。", "应用", "取消", "请输入显示别名" },
        { "hi", "क्लोक करें", "क्लोकिंग उपनाम", "सुरक्षित फ़ाइल सूची में दिखने वाला उपनाम दर्ज करें।", "लागू करें", "रद्द करें",
            "उपनाम दर्ज करें" },
        { "ru", "Скрыть", "Псевдоним скрытия", "Введите псевдоним для списка защищённых файлов.", "Применить", "Отмена",
            "Введите псевдоним" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        setLanguage(c.code);
        inst.dialogs.openRequests.clear();
        inst.dialogs.alertRequests.clear();
        inst.dialogs.answerOpen(makeUserFile(QStringLiteral("x.txt"), "x"));
        vault().cloakSelectedFile(); // the alert is left unanswered: cancelled
        ASSERT_EQ(inst.dialogs.openRequests.size(), 1);
        EXPECT_EQ(inst.dialogs.openRequests[0].prompt, u8(c.button));
        EXPECT_FALSE(inst.dialogs.openRequests[0].chooseDirectories);
        ASSERT_EQ(inst.dialogs.alertRequests.size(), 1);
        const TextAlertRequest &a = inst.dialogs.alertRequests[0];
        EXPECT_EQ(a.messageText, u8(c.message));
        EXPECT_EQ(a.informativeText, u8(c.informative));
        EXPECT_EQ(a.firstButton, u8(c.apply));
        EXPECT_EQ(a.secondButton, u8(c.cancel));
        EXPECT_EQ(a.placeholder, u8(c.placeholder));
        EXPECT_TRUE(a.fieldText.isEmpty());
    }
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
}

TEST_F(VaultCloak, EmptyAliasAndCancellation)
{
    const QString original = makeUserFile(QStringLiteral("x.txt"), "x");
    cloak(original, QStringLiteral(" \n\t "));
    EXPECT_EQ(status(), u8("클로킹 별칭을 입력하세요."));

    // Cancelling the panel or the alert clears a text shown before.
    vault().cloakSelectedFile();
    EXPECT_FALSE(vault().statusMessage());
    vault().setStatusMessage(QStringLiteral("earlier"));
    inst.dialogs.answerOpen(original);
    inst.dialogs.answerAlert({ false, QStringLiteral("typed but cancelled") });
    vault().cloakSelectedFile();
    EXPECT_FALSE(vault().statusMessage());
    EXPECT_TRUE(QFile::exists(original));
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("cloaked-files.json"))));
}

TEST_F(VaultCloak, NewEntryGoesFirstWhateverTheDates)
{
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")),
        R"([{"id": "33333333-3333-3333-3333-333333333333", "path": "/somewhere/.old", "name": "old",
                   "createdAt": 99999999999}])");
    restart();
    cloakOne("new");
    ASSERT_EQ(vault().cloakedRecords().size(), 2);
    EXPECT_EQ(vault().cloakedRecords()[0].name, QStringLiteral("diary.txt"));
    EXPECT_EQ(cloakedOnDisk()[0].name, QStringLiteral("diary.txt"));
}

TEST_F(VaultCloak, FailuresUndoTheCloakingCompletely)
{
    struct Case {
        const char *what;
        FaultyFileSystem::Op op;
        const char *fragment;
    };
    const Case cases[] = {
        { "unreadable original", FaultyFileSystem::Read, "User/" },
        { "copy cannot be written", FaultyFileSystem::WriteAtomic, ".kscl" },
        { "list cannot be saved", FaultyFileSystem::WriteAtomic, "cloaked-files.json" },
        { "original cannot be removed", FaultyFileSystem::Remove, "User/" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        corrupting.clearFailures();
        const QString original = makeUserFile(QStringLiteral("diary.txt"), "dear diary");
        corrupting.failOn(c.op, QString::fromLatin1(c.fragment));
        cloak(original, QStringLiteral("alias"));
        EXPECT_TRUE(status().startsWith(u8(kCloakFailed) + QStringLiteral("Injected failure: ")))
            << status().toStdString();
        EXPECT_TRUE(QFile::exists(original));
        EXPECT_TRUE(vault().cloakedRecords().isEmpty());
        EXPECT_TRUE(copiesWithExtension(QStringLiteral("kscl")).isEmpty());
        EXPECT_TRUE(vault().pointEntries().isEmpty());
        if (QFile::exists(vaultFile(QStringLiteral("cloaked-files.json")))) {
            EXPECT_TRUE(cloakedOnDisk().isEmpty());
        }
    }
}

TEST_F(VaultCloak, CopyThatReadsBackDifferentIsDeleted)
{
    corrupting.corruptFragment = QStringLiteral(".kscl");
    const QString original = makeUserFile(QStringLiteral("diary.txt"), "dear diary");
    cloak(original, QStringLiteral("alias"));
    EXPECT_EQ(status(), u8(kCloakFailed) + u8("보호 파일 형식이 올바르지 않습니다."));
    EXPECT_TRUE(QFile::exists(original));
    EXPECT_TRUE(copiesWithExtension(QStringLiteral("kscl")).isEmpty());
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
}

TEST_F(VaultCloak, OpeningWritesAPrivateSafeViewCopy)
{
    const CloakedFileRecord r = cloakOne("dear diary");
    vault().openCloakedFile(r);
    EXPECT_EQ(status(), u8("5계층 결박을 검증하고 안전 열람용 임시 사본을 열었습니다."));
    const QString copy = vault().safeViewDirectoryPath() + QLatin1Char('/') + vaultstore::uuidText(r.id)
        + QStringLiteral("-diary.txt");
    EXPECT_EQ(readFile(copy), QByteArray("dear diary"));
    EXPECT_EQ(permissionsOf(copy), QStringLiteral("600"));
    EXPECT_EQ(permissionsOf(vault().safeViewDirectoryPath()), QStringLiteral("700"));
    ASSERT_EQ(inst.workspace.opened.size(), 1);
    EXPECT_EQ(inst.workspace.opened[0], QUrl::fromLocalFile(copy));
    // Opening changes no list, store or ledger.
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    EXPECT_EQ(vault().pointEntries().size(), 1);
    // The vault clears its own text a few seconds later.
    EXPECT_TRUE(waitUntil([&] { return !vault().statusMessage(); }, std::chrono::seconds(10)));
}

TEST_F(VaultCloak, OpeningAnAlteredCopyFails)
{
    const CloakedFileRecord r = cloakOne("dear diary");
    QByteArray sealed = readFile(r.path);
    sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 1);
    writeFile(r.path, sealed);
    vault().openCloakedFile(r);
    EXPECT_TRUE(status().startsWith(u8("클로킹 파일을 열지 못했습니다: "))) << status().toStdString();
    EXPECT_TRUE(inst.workspace.opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(vault().safeViewDirectoryPath() + QLatin1Char('/') + vaultstore::uuidText(r.id)
        + QStringLiteral("-diary.txt")));
}

TEST_F(VaultCloak, LegacyEntriesOpenInPlace)
{
    const QString hidden = makeUserFile(QStringLiteral(".hidden-report.pdf"), "legacy");
    CloakedFileRecord legacy;
    legacy.id = QUuid::createUuid();
    legacy.path = hidden;
    legacy.name = QStringLiteral("report.pdf");
    legacy.createdAt = 10;
    legacy.securityBookmark = QByteArray("a bookmark that never resolves here");
    vault().setStatusMessage(QStringLiteral("unchanged"));
    vault().openCloakedFile(legacy);
    ASSERT_EQ(inst.workspace.opened.size(), 1);
    EXPECT_EQ(inst.workspace.opened[0], QUrl::fromLocalFile(hidden));
    EXPECT_EQ(status(), QStringLiteral("unchanged"));

    legacy.path = userPath(QStringLiteral("gone"));
    vault().openCloakedFile(legacy);
    EXPECT_EQ(status(), u8("클로킹된 원본 파일을 찾을 수 없습니다."));
    EXPECT_EQ(inst.workspace.opened.size(), 1);
}

TEST_F(VaultCloak, RemovingACurrentCloakingRestoresTheOriginal)
{
    const CloakedFileRecord r = cloakOne("dear diary");
    vault().setStatusMessage(QStringLiteral("earlier"));
    const QString target = userPath(QStringLiteral("restored/diary.txt"));
    QDir().mkpath(userPath(QStringLiteral("restored")));
    inst.dialogs.answerSave(target);
    vault().restoreCloakedOriginal(r);
    EXPECT_EQ(status(), u8("선택한 위치에 원본을 복원하고 클로킹을 해제했습니다."));
    EXPECT_EQ(readFile(target), QByteArray("dear diary"));
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_TRUE(cloakedOnDisk().isEmpty());
    EXPECT_FALSE(QFile::exists(r.path));
    ASSERT_EQ(vault().pointEntries().size(), 2);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("RELEASE_FILE_CLOAKING"));
    EXPECT_EQ(vault().pointEntries()[0].earnedPoints, 0);
    EXPECT_EQ(vault().currentPointBalance(), 20);

    ASSERT_EQ(inst.dialogs.saveRequests.size(), 1);
    const SavePanelRequest &p = inst.dialogs.saveRequests[0];
    EXPECT_EQ(p.title, u8("클로킹 파일 원본 복원"));
    EXPECT_EQ(p.prompt, u8("복원"));
    EXPECT_EQ(p.proposedName, QStringLiteral("diary.txt"));
    EXPECT_EQ(p.startDirectory, userPath(QString()).chopped(1));
}

TEST_F(VaultCloak, RemovalPanelTextsFollowTheLanguage)
{
    const CloakedFileRecord current = cloakOne("x");
    CloakedFileRecord legacy;
    legacy.id = QUuid::createUuid();
    legacy.path = makeUserFile(QStringLiteral(".legacy"), "y");
    legacy.name = QStringLiteral("legacy.txt");
    struct Case {
        const char *code, *current, *legacy, *button;
    };
    const Case cases[] = {
        { "ko", "클로킹 파일 원본 복원", "기존 클로킹 파일 복원", "복원" },
        { "en", "Restore cloaked original", "Restore legacy cloaked file", "Restore" },
        { "ja", "クローク原本を復元", "旧クロークファイルを復元", "復元" },
        { "zh", "恢复隐藏保护原件", "恢复旧版隐藏文件", "恢复" },
        { "hi", "क्लोक किया मूल बहाल करें", "पुरानी क्लोक फ़ाइल बहाल करें", "बहाल करें" },
        { "ru", "Восстановить скрытый оригинал", "Восстановить старый скрытый файл", "Восстановить" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        setLanguage(c.code);
        inst.dialogs.saveRequests.clear();
        vault().setStatusMessage(QStringLiteral("earlier"));
        vault().restoreCloakedOriginal(current);
        vault().restoreCloakedOriginal(legacy);
        ASSERT_EQ(inst.dialogs.saveRequests.size(), 2);
        EXPECT_EQ(inst.dialogs.saveRequests[0].title, u8(c.current));
        EXPECT_EQ(inst.dialogs.saveRequests[1].title, u8(c.legacy));
        EXPECT_EQ(inst.dialogs.saveRequests[0].prompt, u8(c.button));
        EXPECT_EQ(inst.dialogs.saveRequests[1].prompt, u8(c.button));
        // A cancelled removal leaves the status cleared.
        EXPECT_FALSE(vault().statusMessage());
    }
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
}

TEST_F(VaultCloak, RemovalRefusesAnExistingTarget)
{
    const CloakedFileRecord r = cloakOne("dear diary");
    const QString target = makeUserFile(QStringLiteral("taken.txt"), "already here");
    inst.dialogs.answerSave(target);
    vault().restoreCloakedOriginal(r);
    EXPECT_EQ(status(), u8("선택한 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
    EXPECT_EQ(readFile(target), QByteArray("already here"));
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    EXPECT_TRUE(QFile::exists(r.path));
}

TEST_F(VaultCloak, RemovalFailureRows)
{
    struct Case {
        const char *what;
        FaultyFileSystem::Op op;
        const char *fragment;
        const char *corrupt;
        bool targetRemains;
    };
    const Case cases[] = {
        { "sealed copy unreadable", FaultyFileSystem::Read, ".kscl", nullptr, false },
        { "target cannot be written", FaultyFileSystem::WriteNew, "out.txt", nullptr, false },
        // Read back before it takes the name: nothing is left at the target.
        { "target cannot be read back", FaultyFileSystem::Read, "out.txt", nullptr, false },
        { "digests differ", FaultyFileSystem::Size, "nothing", "out.txt", false },
        { "list cannot be saved", FaultyFileSystem::WriteAtomic, "cloaked-files.json", nullptr, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        corrupting.clearFailures();
        corrupting.corruptFragment.clear();
        QFile::remove(userPath(QStringLiteral("out.txt")));
        restart();
        const CloakedFileRecord r = cloakOne("dear diary");
        const QList<CloakedFileRecord> before = vault().cloakedRecords();
        const qint64 balance = vault().currentPointBalance();
        corrupting.failOn(c.op, QString::fromLatin1(c.fragment));
        if (c.corrupt)
            corrupting.corruptFragment = QString::fromLatin1(c.corrupt);
        inst.dialogs.answerSave(userPath(QStringLiteral("out.txt")));
        vault().restoreCloakedOriginal(r);
        EXPECT_TRUE(status().startsWith(u8(kUncloakFailed))) << status().toStdString();
        if (c.corrupt) {
            EXPECT_EQ(status(), u8(kUncloakFailed) + u8("보호 파일 형식이 올바르지 않습니다."));
        }
        EXPECT_EQ(QFile::exists(userPath(QStringLiteral("out.txt"))), c.targetRemains);
        EXPECT_EQ(vault().cloakedRecords(), before);
        EXPECT_TRUE(QFile::exists(r.path));
        EXPECT_EQ(vault().currentPointBalance(), balance);
        corrupting.clearFailures();
        EXPECT_EQ(cloakedOnDisk(), before);
    }
}

TEST_F(VaultCloak, CopyThatCannotBeDeletedIsSweptAtTheNextStart)
{
    const CloakedFileRecord r = cloakOne("dear diary");
    corrupting.failOn(FaultyFileSystem::Remove, QStringLiteral(".kscl"));
    inst.dialogs.answerSave(userPath(QStringLiteral("out.txt")));
    vault().restoreCloakedOriginal(r);
    EXPECT_EQ(status(), u8("선택한 위치에 원본을 복원하고 클로킹을 해제했습니다."));
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_TRUE(QFile::exists(r.path));
    corrupting.clearFailures();
    restart();
    EXPECT_FALSE(QFile::exists(r.path));
}

TEST_F(VaultCloak, LegacyRemovalMovesTheFileItself)
{
    const QString hidden = makeUserFile(QStringLiteral("old/.cloaked.pdf"), "legacy bytes");
    const QString json = QStringLiteral(R"([{"id": "44444444-4444-4444-4444-444444444444", "path": "%1",
        "name": "cloaked.pdf", "createdAt": 5, "alias": "old one", "originalPath": "%2",
        "securityBookmark": "Ym9vaw=="}])")
                             .arg(hidden, userPath(QStringLiteral("old/cloaked.pdf")));
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")), json.toUtf8());
    restart();
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    const CloakedFileRecord legacy = vault().cloakedRecords().first();
    const qint64 entries = vault().pointEntries().size();

    const QString target = userPath(QStringLiteral("cloaked.pdf"));
    inst.dialogs.answerSave(target);
    vault().restoreCloakedOriginal(legacy);
    EXPECT_EQ(status(), u8("선택한 위치에 기존 클로킹 파일을 복원했습니다."));
    EXPECT_EQ(readFile(target), QByteArray("legacy bytes"));
    EXPECT_FALSE(QFile::exists(hidden));
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_TRUE(cloakedOnDisk().isEmpty());
    EXPECT_EQ(vault().pointEntries().size(), entries);
    ASSERT_EQ(inst.dialogs.saveRequests.size(), 1);
    EXPECT_EQ(inst.dialogs.saveRequests[0].startDirectory, userPath(QStringLiteral("old")));
    EXPECT_EQ(inst.dialogs.saveRequests[0].proposedName, QStringLiteral("cloaked.pdf"));
}

TEST_F(VaultCloak, LegacyRemovalFailures)
{
    CloakedFileRecord legacy;
    legacy.id = QUuid::createUuid();
    legacy.path = userPath(QStringLiteral("missing"));
    legacy.name = QStringLiteral("missing");
    // The panel still asks where the file went (see the next test); nothing there.
    inst.dialogs.answerSave(userPath(QStringLiteral("missing-too")));
    vault().restoreCloakedOriginal(legacy);
    EXPECT_EQ(status(), u8(kUncloakFailed) + u8("보호 파일을 찾을 수 없습니다."));
    EXPECT_EQ(inst.dialogs.saveRequests.size(), 1);

    // A move that fails leaves everything in place.
    const QString hidden = makeUserFile(QStringLiteral(".legacy"), "legacy");
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")),
        QStringLiteral(R"([{"id": "55555555-5555-5555-5555-555555555555", "path": "%1", "name": "legacy",
                                  "createdAt": 5}])")
            .arg(hidden)
            .toUtf8());
    restart();
    const CloakedFileRecord stored = vault().cloakedRecords().first();
    corrupting.failOn(FaultyFileSystem::Move, QStringLiteral(".legacy"), 1);
    inst.dialogs.answerSave(userPath(QStringLiteral("legacy")));
    vault().restoreCloakedOriginal(stored);
    EXPECT_TRUE(status().startsWith(u8(kUncloakFailed) + QStringLiteral("Injected failure: ")));
    EXPECT_TRUE(QFile::exists(hidden));
    EXPECT_EQ(vault().cloakedRecords().size(), 1);

    // A list that cannot be saved moves the file back.
    corrupting.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("cloaked-files.json"));
    inst.dialogs.answerSave(userPath(QStringLiteral("legacy")));
    vault().restoreCloakedOriginal(stored);
    EXPECT_TRUE(status().startsWith(u8(kUncloakFailed) + QStringLiteral("Injected failure: ")));
    EXPECT_TRUE(QFile::exists(hidden));
    EXPECT_FALSE(QFile::exists(userPath(QStringLiteral("legacy"))));
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    EXPECT_EQ(cloakedOnDisk().size(), 1);
}

// A stop between moving a legacy file and saving the list leaves the file at
// its target and the entry behind; choosing that target again ends the entry.
TEST_F(VaultCloak, LegacyEntryWhoseFileAlreadyMovedIsRemoved)
{
    const QString hidden = userPath(QStringLiteral("old/.cloaked.pdf"));
    const QString target = makeUserFile(QStringLiteral("cloaked.pdf"), "legacy bytes");
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")),
        QStringLiteral(R"([{"id": "66666666-6666-6666-6666-666666666666", "path": "%1", "name": "cloaked.pdf",
                                  "createdAt": 5, "byteCount": 12}])")
            .arg(hidden)
            .toUtf8());
    restart();
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    const CloakedFileRecord legacy = vault().cloakedRecords().first();

    // Another file there (its size differs) is not taken for it.
    const QString other = makeUserFile(QStringLiteral("other.pdf"), "other");
    inst.dialogs.answerSave(other);
    vault().restoreCloakedOriginal(legacy);
    EXPECT_EQ(status(), u8(kUncloakFailed) + u8("보호 파일을 찾을 수 없습니다."));
    EXPECT_EQ(vault().cloakedRecords().size(), 1);

    inst.dialogs.answerSave(target);
    vault().restoreCloakedOriginal(legacy);
    EXPECT_EQ(status(), u8("선택한 위치에 기존 클로킹 파일을 복원했습니다."));
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_TRUE(cloakedOnDisk().isEmpty());
    EXPECT_EQ(readFile(target), QByteArray("legacy bytes"));
    EXPECT_EQ(readFile(other), QByteArray("other"));
}

// The vault never destroys what it keeps or what the user still has: paths
// chosen inside its own folder are refused, an original written to while it
// was sealed is kept, and a stored name never leads out of the vault folder.

#include "VaultTestSupport.h"

#include "vault/VaultStoreCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace holm;
using namespace holm::test;

namespace {

const char *const kInsideVault = "앱이 쓰는 폴더나 데스크톱 키링 안의 항목은 선택할 수 없습니다.";
const char *const kOriginalChanged = "봉인하는 동안 원본이 바뀌어 원본을 그대로 두었습니다.";

// Runs a change once right after the chosen path has been read to its end,
// as another program writing to the file at that moment would.
class ChangingFileSystem : public FaultyFileSystem {
public:
    std::unique_ptr<ReadableFile> openForReading(const QString &path) override
    {
        std::unique_ptr<ReadableFile> file = FaultyFileSystem::openForReading(path);
        if (path != changedPath || !change)
            return file;
        return std::make_unique<ChangedAtTheEnd>(std::move(file), std::exchange(change, {}));
    }

    QString changedPath;
    std::function<void()> change;

private:
    class ChangedAtTheEnd final : public ReadableFile {
    public:
        ChangedAtTheEnd(std::unique_ptr<ReadableFile> file, std::function<void()> change)
            : ReadableFile(file->path(), file->size())
            , m_file(std::move(file))
            , m_change(std::move(change))
        {
        }
        qsizetype readAt(qint64 offset, char *out, qsizetype size) const override
        {
            const qsizetype n = m_file->readAt(offset, out, size);
            if (n < size && m_change)
                std::exchange(m_change, {})();
            return n;
        }

    private:
        std::unique_ptr<ReadableFile> m_file;
        mutable std::function<void()> m_change;
    };
};

class VaultSafety : public VaultTest {
protected:
    PlatformServices services() override
    {
        PlatformServices s = VaultTest::services();
        s.files = &changing;
        return s;
    }

    // The vault's files, to prove that nothing of them was lost.
    QMap<QString, QByteArray> vaultSnapshot() const
    {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(vaultDir()).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, readFile(vaultFile(name)));
        return files;
    }

    ChangingFileSystem changing;
};

} // namespace

TEST_F(VaultSafety, PathsInsideTheVaultFolderAreRefused)
{
    protect(makeUserFile(QStringLiteral("kept.txt"), "kept"));
    cloak(makeUserFile(QStringLiteral("hidden.txt"), "hidden"), QStringLiteral("alias"));
    ASSERT_EQ(vault().records().size(), 1);
    const ProtectedFileRecord record = vault().records().first();
    const QMap<QString, QByteArray> before = vaultSnapshot();
    // The same files reached through a symbolic link to the vault folder.
    const QString link = userPath(QStringLiteral("vault-link"));
    ASSERT_TRUE(QFile::link(vaultDir(), link));

    for (const QString &folder : { vaultDir(), link }) {
        SCOPED_TRACE(folder.toStdString());
        const QString inventory = folder + QStringLiteral("/inventory.json");
        const QString copy = folder + QLatin1Char('/') + record.protectedName;

        protect(inventory);
        EXPECT_EQ(status(), u8(kInsideVault));
        protect(copy);
        EXPECT_EQ(status(), u8(kInsideVault));

        cloak(inventory, QStringLiteral("alias"));
        EXPECT_EQ(status(), u8("클로킹하지 못했습니다: ") + u8(kInsideVault));

        inst.dialogs.answerOpen(folder);
        vault().protectSelectedFolder();
        EXPECT_EQ(status(), u8(kInsideVault));

        // A restore into the folder could be swept or replace a store.
        vault().setStatusMessage(std::nullopt);
        inst.dialogs.answerSave(folder + QStringLiteral("/restored.ksvf"));
        vault().restoreProtectedOriginal(record);
        EXPECT_EQ(status(), u8(kInsideVault));
        EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("restored.ksvf"))));

        EXPECT_EQ(vaultSnapshot(), before);
        EXPECT_EQ(vault().records().size(), 1);
        EXPECT_EQ(vault().cloakedRecords().size(), 1);
    }

    restart();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    EXPECT_EQ(vaultSnapshot(), before);
    EXPECT_EQ(vault().currentPointBalance(), 40);
}

// The refusal is written in the interface language: the pages translate only
// the fixed Korean texts, so a Korean refusal would reach every language.
TEST_F(VaultSafety, TheRefusalSpeaksTheInterfaceLanguage)
{
    protect(makeUserFile(QStringLiteral("kept.txt"), "kept"));
    ASSERT_EQ(vault().records().size(), 1);
    const ProtectedFileRecord record = vault().records().first();
    const struct {
        const char *code;
        const char *refusal;
    } rows[] = {
        { "ko", kInsideVault },
        { "en", "Items in the app's own folders or in the desktop's keyrings cannot be chosen." },
        { "ja", "アプリ自身のフォルダやデスクトップのキーリング内の項目は選択できません。" },
        { "zh", "无法选择应用自身文件夹或桌面密钥环中的项目。" },
        { "hi", "ऐप के अपने फ़ोल्डरों या डेस्कटॉप कीरिंग के अंदर के आइटम नहीं चुने जा सकते।" },
        { "ru", "Элементы в собственных папках приложения или в связках ключей рабочего стола выбрать нельзя." },
    };
    // The stores of the Secret Service and the settings are refused alike.
    const QString keyring = inst.path(QStringLiteral("AppSupport/keyrings/login.keyring"));
    writeFile(keyring, "the device key");
    const QString wallet = inst.path(QStringLiteral("AppSupport/kwalletd/kdewallet.kwl"));
    writeFile(wallet, "the wallet");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        setLanguage(row.code);
        const QByteArray settings = readFile(inst.defaultsFile());
        protect(vaultFile(QStringLiteral("inventory.json")));
        EXPECT_EQ(status(), u8(row.refusal));
        protect(keyring);
        EXPECT_EQ(status(), u8(row.refusal));
        cloak(inst.defaultsFile(), QStringLiteral("settings"));
        EXPECT_EQ(status(), u8("클로킹하지 못했습니다: ") + u8(row.refusal));
        EXPECT_FALSE(vault().protectFile(wallet, std::nullopt));
        EXPECT_EQ(status(), u8(row.refusal));
        for (const char *folder : { "AppSupport/keyrings", "AppSupport/kwalletd", "Settings" }) {
            inst.dialogs.answerOpen(inst.path(QString::fromLatin1(folder)));
            vault().protectSelectedFolder();
            EXPECT_EQ(status(), u8(row.refusal)) << folder;
        }
        EXPECT_EQ(readFile(keyring), QByteArray("the device key"));
        EXPECT_EQ(readFile(wallet), QByteArray("the wallet"));
        EXPECT_EQ(readFile(inst.defaultsFile()), settings);
        inst.dialogs.answerOpen(vaultDir());
        vault().protectSelectedFolder();
        EXPECT_EQ(status(), u8(row.refusal));
        inst.dialogs.answerSave(vaultFile(QStringLiteral("restored.txt")));
        vault().restoreProtectedOriginal(record);
        EXPECT_EQ(status(), u8(row.refusal));
    }
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
}

// A folder that holds the vault folder (here the application data folder,
// chosen directly and through a link) is protected without the vault's files.
TEST_F(VaultSafety, FolderProtectionPassesOverTheVaultFolder)
{
    protect(makeUserFile(QStringLiteral("kept.txt"), "kept"));
    const QString support = inst.path(QStringLiteral("AppSupport"));
    const QString link = userPath(QStringLiteral("support-link"));
    ASSERT_TRUE(QFile::link(support, link));

    int expectedRecords = 1;
    for (const QString &chosen : { support, link }) {
        SCOPED_TRACE(chosen.toStdString());
        const QMap<QString, QByteArray> before = vaultSnapshot();
        const QString userFile = support + QStringLiteral("/notes.txt");
        writeFile(userFile, "notes");
        inst.dialogs.answerOpen(chosen);
        vault().protectSelectedFolder();
        ++expectedRecords;
        EXPECT_EQ(status(),
            u8("폴더의 파일 1개를 검증·보호했습니다. 앱이나 데스크톱 키링이 쓰는 항목 1개는 건너뛰었습니다."));
        EXPECT_FALSE(QFile::exists(userFile));
        // Everything the vault held is still there.
        const QMap<QString, QByteArray> after = vaultSnapshot();
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() != QLatin1String("inventory.json") && it.key() != QLatin1String("point-ledger.json")) {
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        restart();
        EXPECT_EQ(vault().records().size(), expectedRecords);
    }
    for (const ProtectedFileRecord &r : vault().records())
        EXPECT_TRUE(QFile::exists(vaultFile(r.protectedName))) << r.originalName.toStdString();
}

struct ChangeCase {
    const char *name;
    // Changes the file at path to new content.
    std::function<void(const QString &path)> change;
};

class OriginalChangedWhileSealed : public VaultSafety, public ::testing::WithParamInterface<ChangeCase> { };

// Bytes written between the read and the deletion would be lost with the
// original; the original stays and the outcome says why.
TEST_P(OriginalChangedWhileSealed, IsKeptByProtectionAndCloaking)
{
    const ChangeCase &c = GetParam();
    for (const bool cloaking : { false, true }) {
        SCOPED_TRACE(cloaking ? "cloaking" : "protection");
        const QString original = makeUserFile(QStringLiteral("draft-%1.txt").arg(int(cloaking)), "first draft");
        changing.changedPath = original;
        changing.change = [&] { c.change(original); };
        const qsizetype records = vault().records().size();
        if (cloaking) {
            cloak(original, QStringLiteral("draft"));
            EXPECT_EQ(status(), u8("클로킹하지 못했습니다: ") + u8(kOriginalChanged));
            EXPECT_TRUE(vault().cloakedRecords().isEmpty());
            EXPECT_TRUE(copiesWithExtension(QStringLiteral("kscl")).isEmpty());
        } else {
            protect(original);
            EXPECT_EQ(status(), u8("암호화 사본은 검증됐지만 원본을 제거하지 못했습니다: ") + u8(kOriginalChanged));
            // Like an original that cannot be removed: the older version stays protected.
            EXPECT_EQ(vault().records().size(), records + 1);
        }
        ASSERT_TRUE(QFile::exists(original));
        EXPECT_NE(readFile(original), QByteArray("first draft"));
        EXPECT_EQ(vault().currentPointBalance(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Vault, OriginalChangedWhileSealed,
    ::testing::Values(ChangeCase { "Appended",
                          [](const QString &path) {
                              QFile f(path);
                              ASSERT_TRUE(f.open(QIODevice::Append));
                              f.write(" and a second paragraph");
                          } },
        // An editor's save: a new file of the same size renamed over the old.
        ChangeCase { "ReplacedBySameSize",
            [](const QString &path) {
                writeFile(path + QStringLiteral(".new"), "final draft");
                ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                              QFile::encodeName(path).constData()),
                    0);
            } },
        // Rewritten in place, same size, at a later time.
        ChangeCase { "RewrittenInPlace",
            [](const QString &path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.write("FIRST DRAFT");
                f.close();
                struct stat st;
                ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
                const struct timespec times[2] = { st.st_atim, { st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec } };
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            } }),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

// A stored sealed-copy name is a file name in the vault folder and nothing
// else: one that climbs out of it or is absolute fails as a missing copy
// would, and the file it points at is neither read nor deleted.
TEST_F(VaultSafety, StoredNamesNeverLeadOutOfTheVaultFolder)
{
    protect(makeUserFile(QStringLiteral("docs/report.pdf"), "report"));
    cloak(makeUserFile(QStringLiteral("docs/diary.txt"), "diary"), QStringLiteral("diary"));
    const ProtectedFileRecord stored = vault().records().first();
    const CloakedFileRecord cloaked = vault().cloakedRecords().first();
    // Genuine sealed copies, moved out of the vault folder.
    const QString outsideCopy = userPath(QStringLiteral("outside.ksvf"));
    const QString outsideCloak = userPath(QStringLiteral("outside.kscl"));
    ASSERT_TRUE(QFile::rename(vaultFile(stored.protectedName), outsideCopy));
    ASSERT_TRUE(QFile::rename(vaultFile(*cloaked.encryptedName), outsideCloak));

    const QStringList forms = { QStringLiteral("../../../User/%1"), inst.path(QStringLiteral("User/%1")) };
    for (const QString &form : forms) {
        SCOPED_TRACE(form.toStdString());
        ProtectedFileRecord r = stored;
        r.protectedName = form.arg(QStringLiteral("outside.ksvf"));
        CloakedFileRecord c = cloaked;
        c.encryptedName = form.arg(QStringLiteral("outside.kscl"));
        const QString target = userPath(QStringLiteral("restored.pdf"));
        const QString cloakTarget = userPath(QStringLiteral("restored.txt"));

        inst.dialogs.answerSave(target);
        vault().restoreProtectedOriginal(r);
        EXPECT_TRUE(status().startsWith(u8("복원하지 못했습니다: ") + QString::fromLocal8Bit(strerror(ENOENT))))
            << status().toStdString();
        inst.dialogs.answerSave(cloakTarget);
        vault().restoreCloakedOriginal(c);
        EXPECT_TRUE(
            status().startsWith(u8("클로킹을 해제하지 못했습니다: ") + QString::fromLocal8Bit(strerror(ENOENT))))
            << status().toStdString();
        vault().openProtectedSafeView(r);
        EXPECT_TRUE(status().startsWith(QString::fromLocal8Bit(strerror(ENOENT)))) << status().toStdString();

        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(cloakTarget));
        EXPECT_TRUE(QFile::exists(outsideCopy));
        EXPECT_TRUE(QFile::exists(outsideCloak));
        EXPECT_TRUE(inst.workspace.opened.isEmpty());
    }
    // Names that are the vault folder itself or its parent.
    for (const QString &name : { QStringLiteral(".."), QStringLiteral(".") }) {
        ProtectedFileRecord r = stored;
        r.protectedName = name;
        inst.dialogs.answerSave(userPath(QStringLiteral("restored.pdf")));
        vault().restoreProtectedOriginal(r);
        EXPECT_TRUE(status().startsWith(u8("복원하지 못했습니다: "))) << status().toStdString();
        EXPECT_TRUE(QFileInfo(vaultDir()).isDir());
    }
}

// Places the application clears or replaces on its own are never the target
// of a restore or of an issued document: a file put there would be deleted
// at the next start, or would replace one of the vault's stores. Nor is
// anything there ever protected or cloaked: its original would be deleted
// from under the service that keeps it.

#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "files/Folders.h"

using namespace holm;
using namespace holm::test;

namespace {

struct OwnedTarget {
    const char *label;
    // The target, relative to the installation's root.
    const char *relative;
    // When set, the target lies in a folder reached through a symbolic link
    // to this folder.
    const char *linkTo;
};

void PrintTo(const OwnedTarget &row, std::ostream *os)
{
    *os << row.label;
}

class OwnedTargets : public VaultTest, public ::testing::WithParamInterface<OwnedTarget> {
protected:
    QString target()
    {
        const OwnedTarget row = GetParam();
        if (row.linkTo) {
            QDir().mkpath(inst.path(QString::fromUtf8(row.linkTo)));
            QDir().mkpath(userPath(QString()));
            const QString link = userPath(QStringLiteral("shortcut"));
            if (!QFileInfo(link).isSymLink()) {
                EXPECT_TRUE(QFile::link(inst.path(QString::fromUtf8(row.linkTo)), link));
            }
            return link + QStringLiteral("/restored.txt");
        }
        const QString path = inst.path(QString::fromUtf8(row.relative));
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    }
};

} // namespace

TEST_P(OwnedTargets, AreRefusedForRestoresAndIssuedDocuments)
{
    protect(makeUserFile(QStringLiteral("report.txt"), "protected content"));
    cloak(makeUserFile(QStringLiteral("diary.txt"), "cloaked content"), QStringLiteral("diary"));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    ASSERT_EQ(vault().cloakedRecords().size(), 1) << status().toStdString();
    const QString path = target();
    const bool existed = QFile::exists(path);
    const QByteArray before = existed ? readFile(path) : QByteArray();
    const auto unchanged = [&] {
        EXPECT_EQ(QFile::exists(path), existed);
        if (existed) {
            EXPECT_EQ(readFile(path), before);
        }
    };
    const QString refused = LocalVaultError::insideVault().message();

    inst.dialogs.answerSave(path);
    vault().restoreProtectedOriginal(vault().records().first());
    EXPECT_EQ(status(), refused);
    EXPECT_EQ(vault().records().size(), 1);
    unchanged();

    inst.dialogs.answerSave(path);
    vault().restoreCloakedOriginal(vault().cloakedRecords().first());
    EXPECT_EQ(status(), refused);
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    unchanged();

    const qint64 balance = vault().currentPointBalance();
    try {
        vault().commitIssuedDocument("issued envelope", path);
        ADD_FAILURE() << "a document was saved into a place the application owns";
    } catch (const LocalVaultError &e) {
        EXPECT_EQ(e.message(), refused);
    }
    EXPECT_EQ(vault().currentPointBalance(), balance);
    unchanged();

    // The next start finds both protections whole.
    restart();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Vault, OwnedTargets,
    ::testing::Values(OwnedTarget { "VaultFolder", "AppSupport/KestruneHolmcrest/Vault/restored.txt", nullptr },
        OwnedTarget { "InventoryStore", "AppSupport/KestruneHolmcrest/Vault/inventory.json", nullptr },
        OwnedTarget { "DataFolder", "AppSupport/KestruneHolmcrest/restored.txt", nullptr },
        OwnedTarget { "DataSubfolder", "AppSupport/KestruneHolmcrest/KSD/restored.txt", nullptr },
        OwnedTarget { "SafeViewFolder", "PrivateTmp/KestruneHolmcrest-SafeView/restored.txt", nullptr },
        OwnedTarget { "LinkToSafeViewFolder", nullptr, "PrivateTmp/KestruneHolmcrest-SafeView" },
        OwnedTarget { "KeyringFolder", "AppSupport/keyrings/restored.txt", nullptr },
        OwnedTarget { "SettingsFolder", "Settings/restored.txt", nullptr }),
    [](const ::testing::TestParamInfo<OwnedTarget> &info) { return std::string(info.param.label); });

// A place merely named like the application's folders is the user's own.
TEST_F(VaultTest, LookalikeFoldersStayTheUsersOwn)
{
    protect(makeUserFile(QStringLiteral("report.txt"), "protected content"));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    const QString lookalike = inst.path(QStringLiteral("AppSupport/KestruneHolmcrestBackup/report.txt"));
    QDir().mkpath(QFileInfo(lookalike).absolutePath());
    inst.dialogs.answerSave(lookalike);
    vault().restoreProtectedOriginal(vault().records().first());
    EXPECT_EQ(status(), u8("선택한 위치에 파일을 복원했습니다."));
    EXPECT_EQ(readFile(lookalike), QByteArray("protected content"));
}

namespace {

enum class Reached { Directly, ThroughLinkToFile, ThroughLinkToFolder };

struct OwnedSource {
    const char *label;
    // Relative to the installation's root; a name with a '*' stands for the
    // one file of that pattern there.
    const char *relative;
    Reached reached;
};

void PrintTo(const OwnedSource &row, std::ostream *os)
{
    *os << row.label;
}

class OwnedSources : public VaultTest, public ::testing::WithParamInterface<OwnedSource> {
protected:
    // The row's file, made when the row names a new one.
    QString ownFile()
    {
        const QString path = inst.path(QString::fromUtf8(GetParam().relative));
        const QFileInfo info(path);
        if (!info.fileName().contains(QLatin1Char('*'))) {
            if (!info.exists())
                writeFile(path, "kept by the application");
            return path;
        }
        const QStringList matches = QDir(info.path()).entryList({ info.fileName() }, QDir::Files | QDir::Hidden);
        EXPECT_EQ(matches.size(), 1) << path.toStdString();
        return matches.isEmpty() ? path : QDir(info.path()).filePath(matches.first());
    }
};

} // namespace

// Each kind of file the application keeps, chosen directly or through a
// symbolic link outside, is refused by every protecting flow and stays as it was.
TEST_P(OwnedSources, AreRefusedForProtectionAndCloaking)
{
    const OwnedSource row = GetParam();
    ASSERT_TRUE(inst.defaults->setValue(QStringLiteral("holm.referral.wallet.v1"), QStringLiteral("hcwallet_kept")));
    protect(makeUserFile(QStringLiteral("report.txt"), "protected content"));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    vault().openProtectedSafeView(vault().records().first());
    ASSERT_EQ(inst.workspace.opened.size(), 1) << status().toStdString();

    const QString file = ownFile();
    const QString folder = QFileInfo(file).path();
    QString chosenFile = file;
    std::optional<QString> chosenFolder = folder;
    if (row.reached == Reached::ThroughLinkToFile) {
        chosenFile = userPath(QStringLiteral("shortcut-") + QFileInfo(file).fileName());
        ASSERT_TRUE(QFile::link(file, chosenFile));
        chosenFolder.reset();
    } else if (row.reached == Reached::ThroughLinkToFolder) {
        chosenFolder = userPath(QStringLiteral("folder-shortcut"));
        ASSERT_TRUE(QFile::link(folder, *chosenFolder));
        chosenFile = *chosenFolder + QLatin1Char('/') + QFileInfo(file).fileName();
    }
    const QByteArray before = readFile(file);
    const qsizetype copies = copiesWithExtension(QStringLiteral("ksvf")).size();
    const QString refused = LocalVaultError::insideVault().message();
    const auto unchanged = [&] {
        EXPECT_TRUE(QFileInfo(file).isFile());
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(vault().records().size(), 1);
        EXPECT_TRUE(vault().cloakedRecords().isEmpty());
        EXPECT_EQ(copiesWithExtension(QStringLiteral("ksvf")).size(), copies);
        EXPECT_TRUE(copiesWithExtension(QStringLiteral("kscl")).isEmpty());
        EXPECT_EQ(vault().currentPointBalance(), 20);
    };

    protect(chosenFile);
    EXPECT_EQ(status(), refused);
    unchanged();

    cloak(chosenFile, QStringLiteral("alias"));
    EXPECT_EQ(status(), u8("클로킹하지 못했습니다: ") + refused);
    unchanged();

    EXPECT_FALSE(vault().protectFile(chosenFile, u8("unexpected")));
    EXPECT_EQ(status(), refused);
    unchanged();

    // An old entry naming it never moves it out of its place.
    CloakedFileRecord legacy;
    legacy.id = QUuid::createUuid();
    legacy.path = chosenFile;
    legacy.name = QStringLiteral("released.txt");
    legacy.createdAt = 10;
    inst.dialogs.answerSave(userPath(QStringLiteral("released.txt")));
    vault().restoreCloakedOriginal(legacy);
    EXPECT_EQ(status(), u8("클로킹을 해제하지 못했습니다: 보호 파일을 찾을 수 없습니다."));
    EXPECT_FALSE(QFile::exists(userPath(QStringLiteral("released.txt"))));
    unchanged();

    if (chosenFolder) {
        vault().setStatusMessage(std::nullopt);
        inst.dialogs.answerOpen(*chosenFolder);
        vault().protectSelectedFolder();
        EXPECT_EQ(status(), refused);
        unchanged();
    }

    restart();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_EQ(inst.defaults->string(QStringLiteral("holm.referral.wallet.v1")), QStringLiteral("hcwallet_kept"));
}

INSTANTIATE_TEST_SUITE_P(Vault, OwnedSources,
    ::testing::Values(OwnedSource { "RecipientCard", "AppSupport/KestruneHolmcrest/KSD/Recipients/hcrec_0123abcd.json",
                          Reached::Directly },
        OwnedSource { "LinkToRecipientCard", "AppSupport/KestruneHolmcrest/KSD/Recipients/hcrec_0123abcd.json",
            Reached::ThroughLinkToFile },
        OwnedSource { "RecipientCardThroughLinkedFolder",
            "AppSupport/KestruneHolmcrest/KSD/Recipients/hcrec_0123abcd.json", Reached::ThroughLinkToFolder },
        OwnedSource { "DataFolderFile", "AppSupport/KestruneHolmcrest/holmcrest.lock", Reached::Directly },
        OwnedSource { "InventoryStore", "AppSupport/KestruneHolmcrest/Vault/inventory.json", Reached::Directly },
        OwnedSource { "LedgerStore", "AppSupport/KestruneHolmcrest/Vault/point-ledger.json", Reached::Directly },
        OwnedSource { "SealedCopy", "AppSupport/KestruneHolmcrest/Vault/*.ksvf", Reached::Directly },
        OwnedSource { "LinkToSealedCopy", "AppSupport/KestruneHolmcrest/Vault/*.ksvf", Reached::ThroughLinkToFile },
        OwnedSource { "SafeViewCopy", "PrivateTmp/KestruneHolmcrest-SafeView/*", Reached::Directly },
        OwnedSource { "LinkToSafeViewCopy", "PrivateTmp/KestruneHolmcrest-SafeView/*", Reached::ThroughLinkToFile },
        OwnedSource { "SafeViewCopyThroughLinkedFolder", "PrivateTmp/KestruneHolmcrest-SafeView/*",
            Reached::ThroughLinkToFolder },
        // The Secret Service's stores, which hold the device key itself.
        OwnedSource { "Keyring", "AppSupport/keyrings/login.keyring", Reached::Directly },
        OwnedSource { "KeyringThroughLinkedFolder", "AppSupport/keyrings/login.keyring", Reached::ThroughLinkToFolder },
        OwnedSource { "Wallet", "AppSupport/kwalletd/kdewallet.kwl", Reached::Directly },
        // The application's settings file, and its folder.
        OwnedSource { "SettingsFile", "Settings/defaults.ini", Reached::Directly },
        OwnedSource { "LinkToSettingsFile", "Settings/defaults.ini", Reached::ThroughLinkToFile }),
    [](const ::testing::TestParamInfo<OwnedSource> &info) { return std::string(info.param.label); });

// A file merely beside the application's folders, in a folder named like
// them, is the user's own to protect.
TEST_F(VaultTest, SourcesInLookalikeFoldersAreProtected)
{
    const QString lookalike = inst.path(QStringLiteral("AppSupport/KestruneHolmcrestBackup/report.txt"));
    writeFile(lookalike, "the user's own");
    protect(lookalike);
    EXPECT_EQ(status(), u8("report.txt을 보호하고 5계층 비가시적 결박을 완료했습니다."));
    EXPECT_FALSE(QFile::exists(lookalike));
    EXPECT_EQ(vault().records().size(), 1);
}

namespace {

// The data folder and the private temporary folder side by side in one
// folder of the user's, as ~/.local/share and a runtime folder under it
// would be; the desktop's Secret Service keeps its stores there too, and the
// settings file lies there when the configuration and data folders are one.
class SharedParentFolder : public VaultTest {
protected:
    PlatformServices services() override
    {
        PlatformServices s = VaultTest::services();
        s.folders = &folders;
        s.defaults = &defaults;
        return s;
    }
    QString parent() const { return inst.path(QStringLiteral("Shared")); }

    Folders folders { inst.path(QStringLiteral("Shared")), { inst.path(QStringLiteral("Shared/runtime/holmcrest")) } };
    Defaults defaults { inst.path(QStringLiteral("Shared/Kestrune/Holmcrest.conf")) };
};

} // namespace

// Protecting that folder, directly or through a link, protects the user's
// file there and passes over everything the application keeps in it.
TEST_F(SharedParentFolder, FolderProtectionPassesOverTheApplicationsFolders)
{
    protect(makeUserFile(QStringLiteral("report.txt"), "protected content"));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    const QString card = parent() + QStringLiteral("/KestruneHolmcrest/KSD/Recipients/hcrec_0123abcd.json");
    writeFile(card, "recipient card");
    const QString keyring = parent() + QStringLiteral("/keyrings/login.keyring");
    writeFile(keyring, "the device key");
    const QString wallet = parent() + QStringLiteral("/kwalletd/kdewallet.kwl");
    writeFile(wallet, "the wallet");
    ASSERT_TRUE(defaults.setValue(QStringLiteral("holm.language"), QStringLiteral("ko")));
    const QByteArray settings = readFile(defaults.filePath());
    const QString link = userPath(QStringLiteral("shared-link"));
    ASSERT_TRUE(QFile::link(parent(), link));

    for (const QString &chosen : { parent(), link }) {
        SCOPED_TRACE(chosen.toStdString());
        vault().openProtectedSafeView(vault().records().last());
        ASSERT_FALSE(inst.workspace.opened.isEmpty()) << status().toStdString();
        const QString viewed = inst.workspace.opened.last().toLocalFile();
        ASSERT_TRUE(viewed.startsWith(parent())) << viewed.toStdString();
        const QByteArray sealed = readFile(vaultFile(vault().records().last().protectedName));
        const QString userFile = parent() + QStringLiteral("/notes.txt");
        writeFile(userFile, "notes");
        const qsizetype records = vault().records().size();

        inst.dialogs.answerOpen(chosen);
        vault().protectSelectedFolder();
        // The data folder, the keyrings, the wallets, the private folder and
        // the settings folder.
        EXPECT_EQ(status(),
            u8("폴더의 파일 1개를 검증·보호했습니다. 앱이나 데스크톱 키링이 쓰는 항목 5개는 건너뛰었습니다."));
        EXPECT_FALSE(QFile::exists(userFile));
        EXPECT_EQ(vault().records().size(), records + 1);
        EXPECT_EQ(readFile(card), QByteArray("recipient card"));
        EXPECT_EQ(readFile(keyring), QByteArray("the device key"));
        EXPECT_EQ(readFile(wallet), QByteArray("the wallet"));
        EXPECT_EQ(readFile(defaults.filePath()), settings);
        EXPECT_EQ(readFile(viewed), QByteArray("protected content"));
        EXPECT_EQ(readFile(vaultFile(vault().records().last().protectedName)), sealed);
        restart();
        EXPECT_EQ(vault().records().size(), records + 1);
    }
}

namespace {

// A file the application or the desktop's Secret Service keeps, made a
// symbolic link by a dotfile manager: the bytes live in a folder of the
// user's, one link or a chain of two away.
struct LinkedOwnFile {
    const char *label;
    // Where the application or the Secret Service looks for it, relative to
    // the installation's root.
    const char *place;
    int links;
};

void PrintTo(const LinkedOwnFile &row, std::ostream *os)
{
    *os << row.label;
}

class LinkedOwnFiles : public VaultTest, public ::testing::WithParamInterface<LinkedOwnFile> {
protected:
    QString place() const { return inst.path(QString::fromUtf8(GetParam().place)); }
    QString syncFolder() const { return userPath(QStringLiteral("Sync")); }

    // Moves the file (made when missing) to the user's folder and links its
    // place there; returns the chain, the file itself last.
    QStringList linkAway()
    {
        const QString name = QFileInfo(place()).fileName();
        const QString target = syncFolder() + QLatin1Char('/') + name;
        QDir().mkpath(syncFolder());
        QDir().mkpath(QFileInfo(place()).path());
        if (QFile::exists(place()))
            EXPECT_TRUE(QFile::rename(place(), target));
        else
            writeFile(target, "the device key");
        QStringList chain { place() };
        if (GetParam().links == 2) {
            const QString middle = userPath(QStringLiteral("links/") + name);
            QDir().mkpath(QFileInfo(middle).path());
            chain.append(middle);
        }
        chain.append(target);
        for (qsizetype i = 0; i + 1 < chain.size(); ++i)
            EXPECT_TRUE(QFile::link(chain[i + 1], chain[i]));
        return chain;
    }
};

} // namespace

// The file behind the link is as much the application's as the link: every
// flow refuses it or passes over it, and the folder it lies in stays the
// user's own to protect and restore into.
TEST_P(LinkedOwnFiles, AreRefusedWhereverTheLinksLead)
{
    ASSERT_TRUE(inst.defaults->setValue(QStringLiteral("holm.referral.wallet.v1"), QStringLiteral("hcwallet_kept")));
    protect(makeUserFile(QStringLiteral("report.txt"), "protected content"));
    cloak(makeUserFile(QStringLiteral("diary.txt"), "cloaked content"), QStringLiteral("diary"));
    ASSERT_EQ(vault().records().size(), 1) << status().toStdString();
    ASSERT_EQ(vault().cloakedRecords().size(), 1) << status().toStdString();

    const QStringList chain = linkAway();
    const QString target = chain.last();
    const QString resolvedTarget = QFileInfo(target).canonicalFilePath();
    const QByteArray before = readFile(target);
    ASSERT_FALSE(before.isEmpty());
    qsizetype records = 1;
    const qint64 balance = vault().currentPointBalance();
    const auto unchanged = [&] {
        EXPECT_EQ(readFile(target), before);
        for (const QString &link : chain.first(chain.size() - 1)) {
            EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
            EXPECT_EQ(QFileInfo(link).canonicalFilePath(), resolvedTarget) << link.toStdString();
        }
        EXPECT_EQ(vault().records().size(), records);
        EXPECT_EQ(vault().cloakedRecords().size(), 1);
        EXPECT_EQ(copiesWithExtension(QStringLiteral("ksvf")).size(), records);
        EXPECT_EQ(copiesWithExtension(QStringLiteral("kscl")).size(), 1);
    };
    const QString refused = LocalVaultError::insideVault().message();

    // Chosen as the file itself, and through the link in the middle of a chain.
    for (const QString &chosen : chain.mid(1)) {
        SCOPED_TRACE(chosen.toStdString());
        protect(chosen);
        EXPECT_EQ(status(), refused);
        unchanged();

        cloak(chosen, QStringLiteral("alias"));
        EXPECT_EQ(status(), u8("클로킹하지 못했습니다: ") + refused);
        unchanged();

        EXPECT_FALSE(vault().protectFile(chosen, u8("unexpected")));
        EXPECT_EQ(status(), refused);
        unchanged();
    }
    EXPECT_EQ(vault().currentPointBalance(), balance);

    // Its folder: the user's file there is protected, the linked one passed over.
    const QString notes = syncFolder() + QStringLiteral("/notes.txt");
    writeFile(notes, "notes");
    inst.dialogs.answerOpen(syncFolder());
    vault().protectSelectedFolder();
    EXPECT_TRUE(status().startsWith(u8("폴더의 파일 1개를 검증·보호했습니다. "))) << status().toStdString();
    EXPECT_FALSE(QFile::exists(notes));
    records = 2;
    unchanged();

    // Restored or issued over it: refused.
    inst.dialogs.answerSave(target);
    vault().restoreProtectedOriginal(vault().records().first());
    EXPECT_EQ(status(), refused);
    unchanged();
    inst.dialogs.answerSave(target);
    vault().restoreCloakedOriginal(vault().cloakedRecords().first());
    EXPECT_EQ(status(), refused);
    unchanged();
    try {
        vault().commitIssuedDocument("issued envelope", target);
        ADD_FAILURE() << "a document was saved over a file the application depends on";
    } catch (const LocalVaultError &e) {
        EXPECT_EQ(e.message(), refused);
    }
    unchanged();

    // Beside it: the folder is the user's.
    const QString beside = syncFolder() + QStringLiteral("/restored.txt");
    inst.dialogs.answerSave(beside);
    vault().restoreProtectedOriginal(vault().records().last());
    EXPECT_EQ(status(), u8("선택한 위치에 파일을 복원했습니다."));
    EXPECT_EQ(readFile(beside), QByteArray("protected content"));
    EXPECT_EQ(readFile(target), before);

    restart();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    EXPECT_EQ(inst.defaults->string(QStringLiteral("holm.referral.wallet.v1")), QStringLiteral("hcwallet_kept"));
}

INSTANTIATE_TEST_SUITE_P(Vault, LinkedOwnFiles,
    ::testing::Values(LinkedOwnFile { "SettingsFile", "Settings/defaults.ini", 1 },
        LinkedOwnFile { "SettingsFileTwoLinksAway", "Settings/defaults.ini", 2 },
        LinkedOwnFile { "Keyring", "AppSupport/keyrings/login.keyring", 1 },
        LinkedOwnFile { "KeyringTwoLinksAway", "AppSupport/keyrings/login.keyring", 2 },
        LinkedOwnFile { "Wallet", "AppSupport/kwalletd/kdewallet.kwl", 1 }),
    [](const ::testing::TestParamInfo<LinkedOwnFile> &info) { return std::string(info.param.label); });

// Only links to files count: a link in a keyring store to one of the
// user's folders, or one leading nowhere, leaves the user's files theirs.
TEST_F(VaultTest, KeyStoreLinksToFoldersLeaveThemTheUsers)
{
    const QString documents = userPath(QStringLiteral("Documents"));
    const QString report = makeUserFile(QStringLiteral("Documents/report.txt"), "the user's own");
    const QString store = inst.path(QStringLiteral("AppSupport/keyrings"));
    QDir().mkpath(store);
    ASSERT_TRUE(QFile::link(documents, store + QStringLiteral("/backup")));
    ASSERT_TRUE(QFile::link(inst.path(QStringLiteral("User")), store + QStringLiteral("/home")));
    ASSERT_TRUE(QFile::link(userPath(QStringLiteral("gone.keyring")), store + QStringLiteral("/gone.keyring")));

    protect(report);
    EXPECT_EQ(status(), u8("report.txt을 보호하고 5계층 비가시적 결박을 완료했습니다."));
    EXPECT_FALSE(QFile::exists(report));

    writeFile(documents + QStringLiteral("/notes.txt"), "notes");
    inst.dialogs.answerOpen(documents);
    vault().protectSelectedFolder();
    EXPECT_EQ(status(), u8("폴더의 파일 1개를 검증·보호했습니다."));
    EXPECT_EQ(vault().records().size(), 2);
}

namespace {

// The settings folder among the user's folders, as ~/.config holds it.
class SettingsAmongUserFolders : public VaultTest {
protected:
    PlatformServices services() override
    {
        PlatformServices s = VaultTest::services();
        s.defaults = &defaults;
        return s;
    }
    QString config() const { return inst.path(QStringLiteral("Config")); }

    Defaults defaults { inst.path(QStringLiteral("Config/Kestrune/Holmcrest.conf")) };
};

} // namespace

// What the walk passed over is counted in the summary, in the interface
// language, after the sentence on what it protected.
TEST_F(SettingsAmongUserFolders, FolderSummarySaysWhatWasSkipped)
{
    struct Row {
        const char *language;
        const char *skipped;
    };
    const Row rows[] = {
        { "ko", "앱이나 데스크톱 키링이 쓰는 항목 1개는 건너뛰었습니다." },
        { "en", "Items skipped because the app or the desktop's keyrings use them: 1." },
        { "ja", "アプリやデスクトップのキーリングが使う項目1件はスキップしました。" },
        { "zh", "已跳过应用或桌面密钥环使用的 1 个项目。" },
        { "hi", "ऐप या डेस्कटॉप कीरिंग द्वारा उपयोग किए जाने के कारण छोड़े गए आइटम: 1।" },
        { "ru", "Пропущено элементов, которые использует приложение или связки ключей рабочего стола: 1." },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        ASSERT_TRUE(defaults.setValue(QStringLiteral("holm.language"), QString::fromLatin1(row.language)));
        const QByteArray settings = readFile(defaults.filePath());
        const QString notes = config() + QStringLiteral("/notes.txt");
        writeFile(notes, "notes");
        const qsizetype records = vault().records().size();

        inst.dialogs.answerOpen(config());
        vault().protectSelectedFolder();
        EXPECT_EQ(status(), u8("폴더의 파일 1개를 검증·보호했습니다. ") + u8(row.skipped));
        EXPECT_FALSE(QFile::exists(notes));
        EXPECT_EQ(vault().records().size(), records + 1);
        EXPECT_EQ(readFile(defaults.filePath()), settings);

        // Nothing of the user's left: the skipped item is still told.
        inst.dialogs.answerOpen(config());
        vault().protectSelectedFolder();
        EXPECT_EQ(status(), u8("보호할 파일이 없는 폴더입니다. ") + u8(row.skipped));
        EXPECT_EQ(readFile(defaults.filePath()), settings);
    }
}

// Places the application clears or replaces on its own are never the target
// of a restore or of an issued document: a file put there would be deleted
// at the next start, or would replace one of the vault's stores.

#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        OwnedTarget { "LinkToSafeViewFolder", nullptr, "PrivateTmp/KestruneHolmcrest-SafeView" }),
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

#include "VaultTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace holm::test {

void VaultTest::SetUp()
{
    ASSERT_TRUE(inst.root.isValid());
    restart();
}

LocalVaultService &VaultTest::restart()
{
    m_vault.reset();
    m_vault = std::make_unique<LocalVaultService>(inst.services());
    return *m_vault;
}

QString VaultTest::vaultDir() const
{
    return inst.path(QStringLiteral("AppSupport/KestruneHolmcrest/Vault"));
}

QString VaultTest::vaultFile(const QString &name) const
{
    return vaultDir() + QLatin1Char('/') + name;
}

QString VaultTest::userPath(const QString &relative) const
{
    return inst.path(QStringLiteral("User/") + relative);
}

QString VaultTest::makeUserFile(const QString &relative, const QByteArray &content)
{
    const QString path = userPath(relative);
    writeFile(path, content);
    return path;
}

void VaultTest::protect(const QString &path)
{
    inst.dialogs.answerOpen(path);
    m_vault->protectSelectedFile();
}

void VaultTest::cloak(const QString &path, const QString &alias)
{
    inst.dialogs.answerOpen(path);
    inst.dialogs.answerAlert({true, alias});
    m_vault->cloakSelectedFile();
}

QByteArray VaultTest::deviceKey()
{
    return inst.keychain.value(LocalVaultService::service(), LocalVaultService::account());
}

QString VaultTest::status() const
{
    return m_vault->statusMessage().value_or(QStringLiteral("<none>"));
}

QStringList VaultTest::copiesWithExtension(const QString &extension) const
{
    return QDir(vaultDir()).entryList({QStringLiteral("*.") + extension}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
}

QString permissionsOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QString::number(st.st_mode & 07777, 8);
}

} // namespace holm::test

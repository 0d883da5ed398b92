#include "VaultTestSupport.h"

#include "vault/VaultStoreCodec.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace holm::test {

void VaultTest::SetUp()
{
    ASSERT_TRUE(inst.root.isValid());
    restart();
}

PlatformServices VaultTest::services()
{
    return inst.services();
}

LocalVaultService &VaultTest::restart()
{
    m_vault.reset();
    m_vault = std::make_unique<LocalVaultService>(services());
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

void VaultTest::setLanguage(const char *code)
{
    if (code)
        inst.defaults->setValue(QStringLiteral("holm.language"), QString::fromLatin1(code));
    else
        inst.defaults->remove(QStringLiteral("holm.language"));
}

QList<ProtectedFileRecord> VaultTest::inventoryOnDisk() const
{
    return vaultstore::decodeInventory(readFile(vaultFile(QStringLiteral("inventory.json"))));
}

QStringList VaultTest::copiesWithExtension(const QString &extension) const
{
    return QDir(vaultDir()).entryList({QStringLiteral("*.") + extension}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
}

QByteArray CorruptingFileSystem::readAll(const QString &path)
{
    QByteArray data = FaultyFileSystem::readAll(path);
    corrupt(path, data);
    return data;
}

void CorruptingFileSystem::readInto(const QString &path, QByteArray &buffer)
{
    FaultyFileSystem::readInto(path, buffer);
    corrupt(path, buffer);
}

void CorruptingFileSystem::corrupt(const QString &path, QByteArray &data) const
{
    if (!corruptFragment.isEmpty() && path.contains(corruptFragment) && !data.isEmpty())
        data[0] = char(data[0] ^ 0x5A);
}

namespace {

// Reads through another file with its first byte altered, as corrupt() alters
// a whole read.
class FirstByteAltered final : public ReadableFile {
public:
    explicit FirstByteAltered(std::unique_ptr<ReadableFile> file)
        : ReadableFile(file->path(), file->size())
        , m_file(std::move(file))
    {
    }
    qsizetype readAt(qint64 offset, char *out, qsizetype size) const override
    {
        const qsizetype n = m_file->readAt(offset, out, size);
        if (offset == 0 && n > 0)
            out[0] = char(out[0] ^ 0x5A);
        return n;
    }

private:
    std::unique_ptr<ReadableFile> m_file;
};

} // namespace

std::unique_ptr<ReadableFile> CorruptingFileSystem::corrupted(std::unique_ptr<ReadableFile> file) const
{
    if (corruptFragment.isEmpty() || !file->path().contains(corruptFragment))
        return file;
    return std::make_unique<FirstByteAltered>(std::move(file));
}

std::unique_ptr<ReadableFile> CorruptingFileSystem::openForReading(const QString &path)
{
    return corrupted(FaultyFileSystem::openForReading(path));
}

std::unique_ptr<ReadableFile> CorruptingFileSystem::readBack(const StagedFile &file)
{
    return corrupted(FaultyFileSystem::readBack(file));
}

PlatformServices CorruptingVaultTest::services()
{
    PlatformServices services = VaultTest::services();
    services.files = &corrupting;
    return services;
}

QString permissionsOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QString::number(st.st_mode & 07777, 8);
}

} // namespace holm::test

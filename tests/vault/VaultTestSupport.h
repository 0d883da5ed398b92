#pragma once

#include "TestSupport.h"

#include "vault/LocalVaultService.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace holm::test {

// One installation with a vault service on it. restart() drops the service
// and builds a new one on the same folders, keychain and defaults, as the
// next start of the application would.
class VaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    // What the service is built on; the installation's own by default.
    virtual PlatformServices services();

    LocalVaultService &restart();
    LocalVaultService &vault() { return *m_vault; }
    const LocalVaultService &vault() const { return *m_vault; }

    // The vault folder and files in it.
    QString vaultDir() const;
    QString vaultFile(const QString &name) const;
    // A folder of the user's own files, outside the vault.
    QString userPath(const QString &relative) const;
    QString makeUserFile(const QString &relative, const QByteArray &content);

    // Protects the file through the single-file panel.
    void protect(const QString &path);
    // Cloaks the file through the panel and the alias alert.
    void cloak(const QString &path, const QString &alias);

    QByteArray deviceKey();
    QString status() const;
    // Sets the interface language; nullptr removes the setting.
    void setLanguage(const char *code);
    // The inventory as saved on disk.
    QList<ProtectedFileRecord> inventoryOnDisk() const;
    // Sealed copies currently in the vault folder with the extension.
    QStringList copiesWithExtension(const QString &extension) const;

    Installation inst;
    std::unique_ptr<LocalVaultService> m_vault;
};

// Reads of chosen paths come back with one byte changed, as a failing disk
// or a copy changed behind our back would give them.
class CorruptingFileSystem : public FaultyFileSystem {
public:
    QByteArray readAll(const QString &path) override;
    void readInto(const QString &path, QByteArray &buffer) override;
    std::unique_ptr<ReadableFile> openForReading(const QString &path) override;
    std::unique_ptr<ReadableFile> readBack(const StagedFile &file) override;

    // Paths containing this are read corrupted; none while it is empty.
    QString corruptFragment;

private:
    void corrupt(const QString &path, QByteArray &data) const;
    std::unique_ptr<ReadableFile> corrupted(std::unique_ptr<ReadableFile> file) const;
};

// A vault whose service reads and writes through a CorruptingFileSystem
// (which also fails on request like the installation's own).
class CorruptingVaultTest : public VaultTest {
protected:
    PlatformServices services() override;

    CorruptingFileSystem corrupting;
};

// Status texts built from UTF-8 literals.
inline QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

QString permissionsOf(const QString &path);  // e.g. "700"

} // namespace holm::test

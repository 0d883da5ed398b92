#include "VaultInternals.h"

#include "vault/LocalVaultError.h"
#include "vault/LocalVaultService.h"

#include "dialogs/Dialogs.h"
#include "files/FileSystem.h"
#include "json/Json.h"

#include <QDir>
#include <QFileInfo>

namespace holm::vaultinternal {

QString statusText(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString currentErrorMessage()
{
    try {
        throw;
    } catch (const LocalVaultError &e) {
        return e.message();
    } catch (const FileError &e) {
        return e.message();
    } catch (const crypto::CryptoError &e) {
        return e.message();
    } catch (const json::JsonError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void removeIfPossible(FileSystem &fs, const QString &path)
{
    try {
        fs.remove(path);
    } catch (...) {
    }
}

std::optional<QString> chooseToOpen(Dialogs &dialogs, bool directories, const QString &prompt)
{
    OpenPanelRequest request;
    request.chooseDirectories = directories;
    request.prompt = prompt;
    std::optional<QString> chosen = dialogs.openPanel(request);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

QString lastPathComponent(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

QString parentFolder(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return {};
    return QFileInfo(QDir::cleanPath(*path)).path();
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

void throwShortContainer()
{
    throw crypto::CryptoError("incorrect parameter size: a sealed box needs at least 28 bytes");
}

QString lowerHex(QByteArrayView bytes)
{
    return LocalVaultService::lowercaseHexDigits(bytes).join(QString());
}

QList<ProtectedFileRecord> recordsNewestFirst(QList<ProtectedFileRecord> records)
{
    return sortedNewestFirst(std::move(records), [](const ProtectedFileRecord &r) { return r.createdAt; });
}

qint64 balanceOf(const QList<PointLedgerEntry> &entries)
{
    return entries.isEmpty() ? 0 : entries.first().balance;
}

int useCountOf(const QList<PointLedgerEntry> &entries)
{
    return int(std::count_if(entries.begin(), entries.end(), [](const PointLedgerEntry &e) {
        return e.action == kFileProtect || e.action == kFileCloakApply || e.action == kFileCloak
            || e.action == kKsdIssue;
    }));
}

} // namespace holm::vaultinternal

#include "KSDKeyStore.h"

#include "KSDError.h"

#include "defaults/Defaults.h"
#include "keychain/SecureItemStore.h"

#include <QDateTime>

namespace holm {

KSDKeyStore::KSDKeyStore(SecureItemStore &keychain, Defaults &defaults)
    : m_keychain(keychain)
    , m_defaults(defaults)
{
}

std::optional<QByteArray> KSDKeyStore::readKeychainKey(const QString &account) const
{
    const SecureItemResult result = m_keychain.copy(QString::fromLatin1(kKeyService), account);
    if (result.status == keychain::kSuccess && result.hasData)
        return result.data;
    if (result.status == keychain::kItemNotFound)
        return std::nullopt;
    throw KSDError(KSDError::Code::keychain);
}

void KSDKeyStore::storeKeychainKey(const QByteArray &bytes, const QString &account)
{
    const QString service = QString::fromLatin1(kKeyService);
    m_keychain.remove(service, account);
    if (m_keychain.add(service, account, bytes) != keychain::kSuccess)
        throw KSDError(KSDError::Code::keychain);
}

crypto::P256PrivateKey KSDKeyStore::loadOrCreate(const QString &account)
{
    if (const auto stored = readKeychainKey(account))
        return crypto::P256PrivateKey::fromRawRepresentation(*stored);
    crypto::P256PrivateKey key = crypto::P256PrivateKey::generate();
    storeKeychainKey(key.rawRepresentation(), account);
    return key;
}

crypto::P256PrivateKey KSDKeyStore::loadOrCreateEncryptionKey()
{
    return loadOrCreate(QString::fromLatin1(kEncryptionAccount));
}

crypto::P256PrivateKey KSDKeyStore::loadOrCreateSigningKey()
{
    return loadOrCreate(QString::fromLatin1(kSigningAccount));
}

QString KSDKeyStore::profileCreatedAt()
{
    const QString key = QString::fromLatin1(kCreatedAtKey);
    if (const auto stored = m_defaults.string(key))
        return *stored;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    m_defaults.setValue(key, now);
    return now;
}

} // namespace holm

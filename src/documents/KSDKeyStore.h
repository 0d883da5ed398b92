#pragma once

#include "crypto/Crypto.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace holm {

class Defaults;
class SecureItemStore;

// This installation's two P-256 private keys (key agreement and signing),
// kept as raw 32-byte scalars in the secure item store, and the creation
// time its recipient card carries. Keys are made on first use and never
// replaced: a failed read never leads to a new key.
class KSDKeyStore {
public:
    static constexpr const char *kKeyService = "com.kestrune.holmcrest.ksd";
    static constexpr const char *kEncryptionAccount = "encryption";
    static constexpr const char *kSigningAccount = "signing";
    static constexpr const char *kCreatedAtKey = "com.kestrune.holmcrest.ksd-profile-created-at";

    KSDKeyStore(SecureItemStore &keychain, Defaults &defaults);

    // The stored bytes, or none when no item exists; KSDError::keychain for
    // any other outcome (locked, denied, success without data).
    std::optional<QByteArray> readKeychainKey(const QString &account) const;
    // Replaces the item; KSDError::keychain when the addition fails.
    void storeKeychainKey(const QByteArray &bytes, const QString &account);

    crypto::P256PrivateKey loadOrCreateEncryptionKey();
    crypto::P256PrivateKey loadOrCreateSigningKey();

    // ISO 8601 UTC without fraction, written once on first use.
    QString profileCreatedAt();

private:
    crypto::P256PrivateKey loadOrCreate(const QString &account);

    SecureItemStore &m_keychain;
    Defaults &m_defaults;
};

} // namespace holm

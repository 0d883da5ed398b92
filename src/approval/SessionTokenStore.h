#pragma once

#include <QString>

#include <optional>

namespace holm {

class SecureItemStore;

// The account's session token, kept as one generic-password item of the
// secure item store and nowhere else.
class SessionTokenStore {
public:
    SessionTokenStore(SecureItemStore *keychain, QString service, QString account);

    // Replaces the stored item; throws ApprovalError when the store refuses it.
    void save(const QString &token) const;
    // The stored token, or none when there is no item or its bytes are not UTF-8.
    std::optional<QString> load() const;
    // Removes the item; never fails.
    void remove() const;

    const QString &service() const { return m_service; }
    const QString &account() const { return m_account; }

private:
    SecureItemStore *m_keychain;
    QString m_service;
    QString m_account;
};

} // namespace holm

#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace holm {

// The vault's own failures, each with its fixed user-facing message.
class LocalVaultError : public std::runtime_error {
public:
    enum class Kind { Keychain, InvalidContainer, RecordNotFound, InsideVault, OriginalChanged };

    static LocalVaultError keychain(int32_t status);
    static LocalVaultError invalidContainer();
    static LocalVaultError recordNotFound();
    // A chosen path that lies in the vault folder: sealing or replacing the
    // vault's own files would destroy what they hold.
    // In the interface language (0 ko, 1 en, 2 ja, 3 zh, 4 hi, 5 ru): the pages
    // translate only the fixed Korean status texts.
    static LocalVaultError insideVault(int language = 0);
    // The original was written to after it was read, so it is not deleted.
    static LocalVaultError originalChanged();

    Kind kind() const { return m_kind; }
    // Meaningful for Kind::Keychain only.
    int32_t status() const { return m_status; }
    QString message() const { return m_message; }

private:
    LocalVaultError(Kind kind, int32_t status, const QString &message);

    Kind m_kind;
    int32_t m_status;
    QString m_message;
};

} // namespace holm

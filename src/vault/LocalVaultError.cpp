#include "LocalVaultError.h"

#include "VaultTexts.h"

namespace holm {

LocalVaultError::LocalVaultError(Kind kind, int32_t status, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_status(status)
    , m_message(message)
{
}

LocalVaultError LocalVaultError::keychain(int32_t status)
{
    return LocalVaultError(
        Kind::Keychain, status, QStringLiteral("Keychain 오류 (") + QString::number(status) + QStringLiteral(")"));
}

LocalVaultError LocalVaultError::invalidContainer()
{
    return LocalVaultError(Kind::InvalidContainer, 0, QStringLiteral("보호 파일 형식이 올바르지 않습니다."));
}

LocalVaultError LocalVaultError::recordNotFound()
{
    return LocalVaultError(Kind::RecordNotFound, 0, QStringLiteral("보호 파일을 찾을 수 없습니다."));
}

LocalVaultError LocalVaultError::insideVault(int language)
{
    return LocalVaultError(Kind::InsideVault, 0, vaulttexts::insideVault(language));
}

LocalVaultError LocalVaultError::originalChanged()
{
    return LocalVaultError(
        Kind::OriginalChanged, 0, QStringLiteral("봉인하는 동안 원본이 바뀌어 원본을 그대로 두었습니다."));
}

} // namespace holm

#include "approval/SessionTokenStore.h"

#include "approval/ApprovalError.h"
#include "platform/keychain/SecureItemStore.h"

#include <QStringDecoder>

namespace holm {

SessionTokenStore::SessionTokenStore(SecureItemStore *keychain, QString service, QString account)
    : m_keychain(keychain)
    , m_service(std::move(service))
    , m_account(std::move(account))
{
}

void SessionTokenStore::save(const QString &token) const
{
    remove();
    if (m_keychain->add(m_service, m_account, token.toUtf8()) != keychain::kSuccess)
        throw ApprovalError(QStringLiteral("계정 세션을 Keychain에 저장하지 못했습니다."));
}

std::optional<QString> SessionTokenStore::load() const
{
    const SecureItemResult result = m_keychain->copy(m_service, m_account);
    if (result.status != keychain::kSuccess || !result.hasData)
        return std::nullopt;
    // Keep a leading byte-order mark as a character: the token is used byte for byte.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString token = decoder.decode(result.data);
    if (decoder.hasError())
        return std::nullopt;
    return token;
}

void SessionTokenStore::remove() const
{
    // Whatever the store answers, there is nothing more to do: a missing
    // item is as good as a deleted one.
    [[maybe_unused]] const int32_t status = m_keychain->remove(m_service, m_account);
}

} // namespace holm

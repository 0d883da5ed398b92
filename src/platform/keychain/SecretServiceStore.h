#pragma once

#include "SecureItemStore.h"

namespace holm {

// Items of the Secret Service (gnome-keyring, KWallet) in the default
// collection, looked up by the attributes "service" and "account" through
// libsecret's synchronous calls.
class SecretServiceStore final : public SecureItemStore {
public:
    SecureItemResult copy(const QString &service, const QString &account) override;
    int32_t add(const QString &service, const QString &account, const QByteArray &data) override;
    int32_t remove(const QString &service, const QString &account) override;
};

} // namespace holm

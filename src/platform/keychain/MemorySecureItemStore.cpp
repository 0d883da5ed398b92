#include "MemorySecureItemStore.h"

namespace holm {

namespace {

std::optional<int32_t> injected(const std::optional<int32_t> &all, const QHash<QString, int32_t> &perService,
                                const QString &service)
{
    if (all)
        return all;
    const auto it = perService.constFind(service);
    if (it != perService.constEnd())
        return it.value();
    return std::nullopt;
}

} // namespace

SecureItemResult MemorySecureItemStore::copy(const QString &service, const QString &account)
{
    ++copyCount;
    SecureItemResult result;
    if (const auto status = injected(failCopy, failCopyForService, service)) {
        result.status = *status;
        return result;
    }
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd()) {
        result.status = keychain::kItemNotFound;
        return result;
    }
    result.status = keychain::kSuccess;
    if (!copyReturnsNoData) {
        result.data = it.value();
        result.hasData = true;
    }
    return result;
}

int32_t MemorySecureItemStore::add(const QString &service, const QString &account, const QByteArray &data)
{
    ++addCount;
    if (const auto status = injected(failAdd, failAddForService, service))
        return *status;
    const QPair<QString, QString> key{service, account};
    if (m_items.contains(key))
        return keychain::kDuplicateItem;
    m_items.insert(key, data);
    return keychain::kSuccess;
}

int32_t MemorySecureItemStore::remove(const QString &service, const QString &account)
{
    ++removeCount;
    if (const auto status = injected(failRemove, failRemoveForService, service))
        return *status;
    return m_items.remove({service, account}) ? keychain::kSuccess : keychain::kItemNotFound;
}

bool MemorySecureItemStore::contains(const QString &service, const QString &account) const
{
    return m_items.contains({service, account});
}

QByteArray MemorySecureItemStore::value(const QString &service, const QString &account) const
{
    return m_items.value({service, account});
}

void MemorySecureItemStore::set(const QString &service, const QString &account, const QByteArray &data)
{
    m_items.insert({service, account}, data);
}

} // namespace holm

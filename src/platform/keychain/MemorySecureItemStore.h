#pragma once

#include "SecureItemStore.h"

#include <QHash>
#include <QPair>

#include <optional>

namespace holm {

// In-memory store for tests. Each operation can be made to fail with a
// chosen status, for all items or for one service.
class MemorySecureItemStore final : public SecureItemStore {
public:
    SecureItemResult copy(const QString &service, const QString &account) override;
    int32_t add(const QString &service, const QString &account, const QByteArray &data) override;
    int32_t remove(const QString &service, const QString &account) override;

    // Failure injection; std::nullopt restores normal behaviour.
    std::optional<int32_t> failCopy;
    std::optional<int32_t> failAdd;
    std::optional<int32_t> failRemove;
    // The same for the items of one service only (keyed by service); the
    // failures above, when set, win.
    QHash<QString, int32_t> failCopyForService;
    QHash<QString, int32_t> failAddForService;
    QHash<QString, int32_t> failRemoveForService;
    // Copy succeeds without data (a status 0 with nothing returned).
    bool copyReturnsNoData = false;

    bool contains(const QString &service, const QString &account) const;
    QByteArray value(const QString &service, const QString &account) const;
    void set(const QString &service, const QString &account, const QByteArray &data);
    int copyCount = 0;
    int addCount = 0;
    int removeCount = 0;

private:
    QHash<QPair<QString, QString>, QByteArray> m_items;
};

} // namespace holm

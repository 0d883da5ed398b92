#pragma once

#include "vault/InvisibleLayerBinding.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace holm {

// One protected file: an element of "inventory.json".
struct ProtectedFileRecord {
    QUuid id;
    QString originalName;
    QString protectedName;   // upper-case id + ".ksvf"
    double createdAt = 0;    // seconds since 2001-01-01 00:00:00 UTC
    qint64 byteCount = 0;    // plaintext size
    std::optional<QString> originalPath;
    // Never written on new records; a stored value is carried through unchanged.
    std::optional<QByteArray> sourceBookmark;
    std::optional<InvisibleLayerBinding> invisibleLayerBinding;

    bool operator==(const ProtectedFileRecord &) const = default;
};

} // namespace holm

#pragma once

#include "vault/InvisibleLayerBinding.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace holm {

// One cloaked file: an element of "cloaked-files.json". A record without
// encryptedName is a legacy one: a file hidden in its own place.
struct CloakedFileRecord {
    QUuid id;
    QString path;            // the sealed copy; for a legacy record the hidden file
    QString name;            // last path component of the cloaked file
    double createdAt = 0;    // seconds since 2001-01-01 00:00:00 UTC
    std::optional<QString> alias;
    std::optional<QString> originalPath;
    std::optional<QByteArray> securityBookmark;
    std::optional<QString> encryptedName;  // upper-case id + ".kscl"
    std::optional<qint64> byteCount;
    std::optional<InvisibleLayerBinding> invisibleLayerBinding;

    bool operator==(const CloakedFileRecord &) const = default;
};

} // namespace holm

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace holm {

class FileSystem;

// One stored recipient card as the pages list it.
struct KSDRecipient {
    QString id;           // the card's "profileId"
    QString displayName;
    QString deviceLabel;
    QString keySuffix;    // last 8 upper-case hex digits of the stored key's digest

    // Reads a stored card; none when it cannot be read or parsed, or lacks a
    // text "profileId", a text "displayName" or an object "encryptionPublicJwk".
    // The schema and the self-signature are not examined here.
    static std::optional<KSDRecipient> fromCardFile(FileSystem &files, const QString &path);

    friend bool operator==(const KSDRecipient &, const KSDRecipient &) = default;
};

size_t qHash(const KSDRecipient &recipient, size_t seed = 0);

} // namespace holm

Q_DECLARE_METATYPE(holm::KSDRecipient)

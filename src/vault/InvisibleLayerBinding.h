#pragma once

#include <QString>
#include <QStringList>

namespace holm {

// The five-layer binding of one sealed copy, stored inside its record. It
// ties the record's identifier and file name to the digests of the plaintext
// and of the sealed container under an HMAC keyed with the device key.
struct InvisibleLayerBinding {
    QString schema;
    qint64 layerCount = 0;
    QString layerState;
    QStringList layerIDs;
    QString contentSHA256;          // 64 lower-case hex digits
    QString encryptedObjectSHA256;  // 64 lower-case hex digits
    bool approvalRequired = false;
    QString authenticationTag;      // 64 lower-case hex digits

    bool operator==(const InvisibleLayerBinding &) const = default;
};

} // namespace holm

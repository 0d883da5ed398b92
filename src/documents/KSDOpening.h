#pragma once

#include "KSDVerifier.h"

#include "memory/Wipe.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <boost/json/object.hpp>

namespace holm {

class KSDKeyStore;

namespace ksd::opening {

// The document is zeroed when it goes with this value (a payload refused
// after it was read, a preview that could not be made).
struct OpenedDocument {
    OpenedDocument() = default;
    OpenedDocument(OpenedDocument &&) noexcept = default;
    OpenedDocument &operator=(OpenedDocument &&) = delete;
    ~OpenedDocument() { wipe(document); }

    QString sourceName;
    QByteArray document;
};

// Loads a stored recipient card by its profile identifier (throws as the
// card loader does).
using RecipientLoader = std::function<boost::json::object(const QString &profileId)>;

// Decrypts the payload of a verified envelope and checks it against the
// envelope and its binding. The issuing installation opens with the
// recipient's public key, the recipient with the sender's (ECDH is
// symmetric). Throws KSDError (invalidSchema, invalidPayload), the
// cryptography library's errors (an authentication failure included), the
// JSON reader's, or the loader's. The envelope is consumed: its large
// members are released as soon as they are decoded.
OpenedDocument openPayload(VerifiedEnvelope &&verified, KSDKeyStore &keys, const RecipientLoader &loadRecipientProfile);

} // namespace ksd::opening
} // namespace holm

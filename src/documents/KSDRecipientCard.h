#pragma once

#include "crypto/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace holm {

class FileSystem;
class KSDKeyStore;

// The recipient card: a self-signed JSON object publishing an installation's
// signing and key-agreement public keys under its profile identifier.
namespace ksd::card {

inline constexpr const char *kProfileSchema = "kestrune.holmcrest.offline-recipient-profile.v1";
inline constexpr const char *kDeviceLabel = "macOS Holmcrest";
inline constexpr const char *kDefaultDisplayName = "Mac 사용자";

// This installation's card, signed; loads (or on first use creates) the
// signing key first, then the key-agreement key.
boost::json::object makeOwn(KSDKeyStore &keys, const QString &computerName);

// A card file is a few kilobytes; anything over this is no card.
inline constexpr qint64 kMaxFileSize = qint64(1) << 20;

// The bytes of a card file, refused unread (KSDError::invalidRecipientCard)
// when it is larger than a card can be. Throws the file system's errors.
QByteArray readFile(FileSystem &files, const QString &path);

// Checks a card read from a ".kscrd" file before it is stored: the members
// and their types, the keys' encodings, the self-signature, and that
// "profileId" is the identifier of the card's own encryption key and a plain
// file name, and that it nests no deeper than a card does. Throws KSDError
// (invalidSchema, invalidRecipientCard) or the
// library's error for a signing key off the curve or a signature that is not
// DER. The card is returned as given, every member kept.
boost::json::object checkImported(const boost::json::value &parsed);

// Verifies a DER signature over the canonical text of content and, failing
// that, once over its escaped-slash variant.
bool verifyCanonicalSignature(const crypto::P256PublicKey &key, QByteArrayView derSignature,
                              const boost::json::value &content);

} // namespace ksd::card
} // namespace holm

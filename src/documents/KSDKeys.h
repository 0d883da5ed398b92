#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <boost/json/object.hpp>

// Public-key encodings of the document exchange and the identifiers derived
// from a public key.
namespace holm::ksd {

enum class HexCase { upper, lower };

// {"kty":"EC","crv":"P-256","x":..,"y":..} from a 65-byte X9.63 key
// (0x04 || X || Y); x and y are unpadded base64url.
boost::json::object publicJWK(QByteArrayView x963);
// The 65-byte X9.63 form of a P-256 JWK. Only the encoding is checked here
// (KSDError::invalidSchema); whether the point lies on the curve is for the
// cryptography library when a key is made from it.
QByteArray x963FromJWK(const boost::json::object &jwk);
// Four groups of four upper-case hex digits of the SHA-256 of the key's
// normalised members (crv, kty, x, y; a member that is not a text counts as
// the empty text, others are dropped).
QString keyFingerprint(const boost::json::object &jwk);
QString hexString(QByteArrayView digest, HexCase hexCase);

// "hcrec_" + the first 24 lower-case hex digits of the SHA-256 of the
// canonical text of the JWK built from the encryption key.
QString profileIdentifier(QByteArrayView encryptionX963);
// The last 8 upper-case hex digits of the SHA-256 of the canonical text of
// the stored JWK object, every member included.
QString keySuffix(const boost::json::object &storedJwk);

// A profile identifier names a file of its own in the recipients folder:
// only a plain name is acceptable (no "/", not "." or "..", not empty, no
// control characters).
bool isPlainFileName(QStringView name);

} // namespace holm::ksd

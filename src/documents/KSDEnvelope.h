#pragma once

#include "IssuanceLocation.h"

#include "crypto/Crypto.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>

#include <boost/json/object.hpp>

namespace holm {

class KSDKeyStore;
class ReadableFile;
class StagedFile;

// The sealed document (".ksd"): one JSON envelope carrying the document
// encrypted for one recipient, the issuer's card, the five-layer binding
// with its tag, the optional issuance locality and the issuer's signature.
namespace ksd::envelope {

inline constexpr const char *kSchema = "kestrune.holmcrest.offline-ksd.v1";
inline constexpr const char *kPayloadSchema = "kestrune.holmcrest.offline-ksd-payload.v1";
inline constexpr const char *kBindingSchema = "kestrune.general.five-layer-authenticity-binding.v1";
inline constexpr const char *kKeyAgreement = "ECDH_P256_HKDF_SHA256";
inline constexpr const char *kContentEncryption = "AES_256_GCM";
inline constexpr const char *kGeneralMode = "GENERAL_VIEWING_ISSUANCE";
inline constexpr const char *kGeneralPolicy = "RECIPIENT_PROFILE_ONLY";
inline constexpr const char *kDesignatedMode = "DESIGNATED_VIEWING_ISSUANCE";
inline constexpr const char *kDesignatedPolicy = "RECIPIENT_DEVICE_ONLY";
// The payload member that carries the source's file name.
inline constexpr const char *kSourceNameKey = "fileName";
inline constexpr std::array<const char *, 5> kLayerIds{
    "identity-layer", "device-context-layer", "policy-decision-layer", "file-integrity-layer",
    "approval-viewer-session-layer",
};

// The document as the issuance read it whole, before anything could wait:
// the file it stays open in (a file renamed over its name later is not the
// one sealed) with its size and SHA-256 then.
struct ReadSource {
    std::unique_ptr<ReadableFile> file;
    qint64 size = 0;
    QByteArray sha256;
};

// Reads the whole document once in parts (never held whole) and hashes it.
// More than sizeLimit bytes fail with KSDError::sourceTooLarge, tested on the
// size the file reports before reading and on the bytes read. Throws the
// file's FileError.
ReadSource readSource(std::unique_ptr<ReadableFile> file, qint64 sizeLimit);

struct SealInputs {
    ReadSource source; // read again in parts as it is sealed
    QString sourceName; // last path component
    QString documentId;
    QString issuedAt;
    bool designated = false;
    boost::json::object senderCard;  // this installation's signed card
    crypto::P256PrivateKey encryptionKey;
    crypto::P256PublicKey recipientKey;
    QString recipientProfileId;
    boost::json::object recipientEncryptionJwk;  // as stored, extra members kept
    std::optional<IssuanceLocation> location;
};

// "hcksd_" + the 32 lower-case hex digits of a new random UUID.
QString newDocumentIdentifier();
// Now, ISO 8601 UTC without fraction.
QString currentIssueTime();

// Seals, binds and signs (the signing key is loaded, or created, last) and
// writes the envelope's bytes to out. The document streams through buffers
// of a few megabytes that are reused: its base64, the payload text, the
// ciphertext and its base64 are each made, hashed and written in parts, and
// the signed text is hashed as it is produced, never built. What is sealed
// must be what readSource read: other bytes (the file changed in place
// since) fail with KSDError::sourceChanged, and out, partly written, is
// then the caller's to drop. Throws the source's FileError, the
// cryptography library's errors and out's FileError.
void seal(SealInputs &&inputs, KSDKeyStore &keys, StagedFile &out);

} // namespace ksd::envelope
} // namespace holm

#pragma once

#include "crypto/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <boost/json/value.hpp>

namespace holm {

class ReadableFile;

namespace ksd {

// The bytes of a received envelope, read in parts as often as needed: a file
// opened for reading (never held whole) or bytes already in memory.
class EnvelopeBytes {
public:
    EnvelopeBytes() = default;
    // Bytes in memory stand for themselves (so a QByteArray converts).
    EnvelopeBytes(QByteArray bytes);
    explicit EnvelopeBytes(std::shared_ptr<const ReadableFile> file);

    // Hands the bytes to consume in order, in parts of a few megabytes whose
    // memory is reused. Throws the file's FileError.
    void forEachPart(const std::function<void(QByteArrayView)> &consume) const;

private:
    QByteArray m_bytes;
    std::shared_ptr<const ReadableFile> m_file;
};

// An envelope read once in parts: the value with "crypto"."ciphertextBase64"
// left empty when that member is a text (its characters were read as they
// passed, never kept), and what was learnt of them on the way.
struct ReadEnvelope {
    boost::json::value document;
    // Upper-case hex SHA-256 of every byte read.
    QString fileHash;
    // The member is a text and was read in parts; the value keeps the last
    // of ciphertextOccurrences (duplicate members).
    bool ciphertextStreamed = false;
    int ciphertextOccurrences = 0;
    // ... and is strict standard base64; decodedSize bytes.
    bool ciphertextDecodes = false;
    qint64 ciphertextSize = 0;
    // SHA-256 of the decoded ciphertext so far (the binding adds the tag).
    std::optional<crypto::Sha256> ciphertextHash;
    // SHA-256 of the canonical text up to the end of the ciphertext's
    // characters, for an envelope whose canonical text begins with them (the
    // form every envelope of this program has); none otherwise.
    std::optional<crypto::Sha256> signedHash;
};

// Parses (the platform reader's errors, positions included), hashes the file
// and reads the ciphertext's text in one pass; the hashes run on another core.
ReadEnvelope readEnvelope(const EnvelopeBytes &bytes);

// The text the canonical writer puts before the ciphertext's characters in
// an envelope whose first member is "crypto" and the crypto block's first
// "ciphertextBase64" (as in every envelope of this program).
const QByteArray &canonicalCiphertextLead();

// SHA-256 of before + the ciphertext's characters as the canonical writer
// escapes them (with "\/" when asked) + after, reading the bytes once more:
// for the envelopes whose canonical text does not begin as usual and for the
// escaped-slash retry. Throws KSDError::fileChanged when the bytes are no
// longer those read first (their digest differs from fileHash).
QByteArray canonicalDigestWithCiphertext(const EnvelopeBytes &bytes, const QString &fileHash, QByteArrayView before,
    QByteArrayView after, bool escapedSlash);

// Reads the bytes once more and decrypts the ciphertext's text (the given
// occurrence of the member, counted from 1) as it passes, handing the
// plaintext to consume in parts. Throws KSDError::fileChanged when the bytes
// are no longer those verified (their digest differs from fileHash), however
// they changed: rewritten, cut short or grown. The plaintext is not
// authentic until decryptor.finish() succeeds: that is the caller's to call,
// and only after this returned.
void decryptCiphertext(const EnvelopeBytes &bytes, const QString &fileHash, int occurrence,
    crypto::aesgcm::Decryptor &decryptor, const std::function<void(QByteArrayView)> &consume);

} // namespace ksd
} // namespace holm

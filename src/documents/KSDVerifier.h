#pragma once

#include "KSDEnvelopeReader.h"
#include "Verification.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace holm {

class KSDKeyStore;
class Workspace;

// A verified envelope with what opening it needs next: the parsed value
// (its large text left out) and the bytes to read that text from again.
struct VerifiedEnvelope {
    Verification verification;
    // The parsed envelope, without "signature", its
    // "crypto"."ciphertextBase64" empty when that is a text (read in parts,
    // never kept). It stays the value it was read into, with that value's
    // storage, so it is only ever moved by construction (assignment across
    // storages copies).
    boost::json::value document;
    // The envelope's bytes, read once more when the document is opened.
    ksd::EnvelopeBytes bytes;
    // What the reading learnt of "ciphertextBase64" when it is a text.
    bool ciphertextStreamed = false;
    int ciphertextOccurrences = 0;
    bool ciphertextDecodes = false;
    qint64 ciphertextSize = 0;

    boost::json::object &envelope() { return document.as_object(); }
    const boost::json::object &envelope() const { return document.as_object(); }
};

// Offline verification of a received ".ksd" from its bytes alone: the
// issuer's signatures, the format, this installation's right to see the
// document, and the five-layer binding. Throws the first failure (KSDError,
// json::JsonError, crypto::CryptoError, or the key store's errors).
class KSDVerifier {
public:
    KSDVerifier(KSDKeyStore &keys, const Workspace &workspace);

    Verification verifyEnvelope(const QByteArray &bytes);
    // The bytes are read in parts (a file is never held whole) and kept, to
    // be read again when the document is opened.
    VerifiedEnvelope verifyDetailed(ksd::EnvelopeBytes bytes);
    // Verifies an envelope verified earlier once more. Everything that
    // depends on the bytes alone held then and holds now; what may have
    // changed is this installation (its keys, hence its card), so the steps
    // that consult it run again: this installation's card is made, whether
    // it is the recipient or the issuer is decided anew, and the recipient
    // rule applied. Throws as verifyDetailed does.
    void recheckRecipient(VerifiedEnvelope &verified);

    // What reading "ciphertextBase64" in parts learnt of it, standing in
    // for its text, which the value no longer holds.
    struct StreamedCiphertext {
        bool decodes = false;
        crypto::Sha256 *hash = nullptr; // of the decoded bytes; the tag is added here
    };
    // The binding (with its tag) when present and sound; none when the
    // envelope has none; KSDError::invalidLayerBinding when present but
    // wrong.
    static std::optional<boost::json::object> verifyLayerBinding(const boost::json::object &envelope,
        const QString &documentId, const QString &senderProfileId, const QString &recipientProfileId,
        const QString &mode, const StreamedCiphertext *streamed = nullptr);
    // The value as an object; KSDError::invalidSchema when missing or not one.
    static const boost::json::object &cryptoSection(const boost::json::value *value);
    // A text equal to the decimal text of n, or a number (not a Boolean)
    // whose text form is that.
    static bool matchesInteger(const boost::json::value *value, long long n);

private:
    static bool envelopeSignatureHolds(const crypto::P256PublicKey &key, const QByteArray &signature,
        boost::json::value &envelope, ksd::ReadEnvelope &read, const ksd::EnvelopeBytes &bytes);
    void matchCurrentInstallation(const boost::json::object &envelope, Verification &v);
    void applyRecipientRule(const boost::json::object &envelope, const Verification &v, bool designated);

    KSDKeyStore &m_keys;
    const Workspace &m_workspace;
};

} // namespace holm

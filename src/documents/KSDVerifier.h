#pragma once

#include "Verification.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace holm {

class KSDKeyStore;
class Workspace;

// A verified envelope with what opening it needs next, so the large forms
// are not parsed or decoded a second time.
struct VerifiedEnvelope {
    Verification verification;
    // The parsed envelope, without "signature", and without
    // "crypto"."ciphertextBase64" when that was decoded into ciphertext. It
    // stays the value it was read into, with that value's storage, so it is
    // only ever moved by construction (assignment across storages copies).
    boost::json::value document;
    // "ciphertextBase64" decoded while checking the binding (when there is
    // one and the member is a text).
    std::optional<QByteArray> ciphertext;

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

    Verification verifyEnvelope(QByteArray bytes);
    // bytes is released once parsed and hashed; pass the only reference to
    // let a large file go early.
    VerifiedEnvelope verifyDetailed(QByteArray &&bytes);
    // Verifies an envelope verified earlier once more. Everything that
    // depends on the bytes alone held then and holds now; what may have
    // changed is this installation (its keys, hence its card), so the steps
    // that consult it run again: this installation's card is made, whether
    // it is the recipient or the issuer is decided anew, and the recipient
    // rule applied. Throws as verifyDetailed does.
    void recheckRecipient(VerifiedEnvelope &verified);

    // The binding (with its tag) when present and sound; none when the
    // envelope has none; KSDError::invalidLayerBinding when present but
    // wrong. The decoded ciphertext is handed out through ciphertext when
    // asked.
    static std::optional<boost::json::object> verifyLayerBinding(const boost::json::object &envelope,
                                                                 const QString &documentId,
                                                                 const QString &senderProfileId,
                                                                 const QString &recipientProfileId,
                                                                 const QString &mode,
                                                                 std::optional<QByteArray> *ciphertext = nullptr);
    // The value as an object; KSDError::invalidSchema when missing or not one.
    static const boost::json::object &cryptoSection(const boost::json::value *value);
    // A text equal to the decimal text of n, or a number (not a Boolean)
    // whose text form is that.
    static bool matchesInteger(const boost::json::value *value, long long n);

private:
    void matchCurrentInstallation(const boost::json::object &envelope, Verification &v);
    void applyRecipientRule(const boost::json::object &envelope, const Verification &v, bool designated);

    KSDKeyStore &m_keys;
    const Workspace &m_workspace;
};

} // namespace holm

#include "KSDOpening.h"

#include "KSDEnvelope.h"
#include "KSDError.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"

#include "crypto/Crypto.h"
#include "encoding/Encoding.h"
#include "json/Json.h"
#include "memory/LargeBuffer.h"

namespace holm::ksd::opening {

namespace {

using Code = KSDError::Code;

const boost::json::string *textMember(const boost::json::object &object, boost::json::string_view key)
{
    const auto *value = object.if_contains(key);
    return value ? value->if_string() : nullptr;
}

QByteArray decodeRequired(const boost::json::object &object, boost::json::string_view key, Code code)
{
    const auto *text = textMember(object, key);
    if (!text)
        throw KSDError(code);
    auto decoded = encoding::decodeBase64(QByteArrayView(text->data(), qsizetype(text->size())));
    if (!decoded)
        throw KSDError(code);
    return std::move(*decoded);
}

} // namespace

OpenedDocument openPayload(VerifiedEnvelope &&verified, KSDKeyStore &keys, const RecipientLoader &loadRecipientProfile)
{
    const Verification &v = verified.verification;
    const auto *cryptoValue = verified.envelope().if_contains("crypto");
    if (!cryptoValue || !cryptoValue->is_object())
        throw KSDError(Code::invalidSchema);
    const boost::json::object &cryptoBlock = cryptoValue->get_object();

    // 3. The peer's key-agreement key.
    boost::json::object peerJwk;
    if (v.senderMatchesCurrentMac) {
        const auto *recipientJwk = cryptoBlock.if_contains("recipientEncryptionPublicJwk");
        if (recipientJwk && recipientJwk->is_object()) {
            peerJwk = recipientJwk->get_object();
        } else {
            const boost::json::object card = loadRecipientProfile(v.recipientProfileID);
            const auto *cardJwk = card.if_contains("encryptionPublicJwk");
            if (!cardJwk || !cardJwk->is_object())
                throw KSDError(Code::invalidSchema);
            peerJwk = cardJwk->get_object();
        }
    } else {
        const auto *senderJwk = cryptoBlock.if_contains("senderEncryptionPublicJwk");
        if (!senderJwk || !senderJwk->is_object())
            throw KSDError(Code::invalidSchema);
        peerJwk = senderJwk->get_object();
    }

    // 4-5. Shared secret and key.
    const auto peerKey = crypto::P256PublicKey::fromX963Representation(x963FromJWK(peerJwk));
    const QByteArray sharedSecret = keys.loadOrCreateEncryptionKey().sharedSecret(peerKey);
    const QByteArray salt = decodeRequired(cryptoBlock, "saltBase64", Code::invalidSchema);
    const QByteArray key =
        crypto::hkdfSha256(sharedSecret, salt, v.documentID.toUtf8(), crypto::aesgcm::kKeySize);

    // 6. The sealed box. The binding check already decoded the same
    // ciphertext; it is reused rather than decoded again.
    const QByteArray nonce = decodeRequired(cryptoBlock, "ivBase64", Code::invalidSchema);
    const QByteArray tag = decodeRequired(cryptoBlock, "tagBase64", Code::invalidSchema);
    QByteArray ciphertext;
    if (verified.ciphertext) {
        ciphertext = std::move(*verified.ciphertext);
        verified.ciphertext.reset();
    } else {
        ciphertext = decodeRequired(cryptoBlock, "ciphertextBase64", Code::invalidSchema);
    }
    verified.document = nullptr;

    QByteArray plaintext = crypto::aesgcm::open(key, nonce, ciphertext, tag);
    ciphertext = QByteArray();
    // 7. The payload (its document's text on huge pages, like the envelope's).
    boost::json::value parsed = json::parse(plaintext, largeBufferStorage());
    plaintext = QByteArray();
    auto *payload = parsed.if_object();
    if (!payload)
        throw KSDError(Code::invalidSchema);

    // 8. The payload belongs to this envelope and holds the bound document.
    const auto *schema = textMember(*payload, "schema");
    if (!schema || *schema != envelope::kPayloadSchema)
        throw KSDError(Code::invalidPayload);
    const auto *documentId = textMember(*payload, "documentId");
    if (!documentId || json::toQString(*documentId) != v.documentID)
        throw KSDError(Code::invalidPayload);
    const auto *sourceName = textMember(*payload, envelope::kSourceNameKey);
    if (!sourceName)
        throw KSDError(Code::invalidPayload);
    OpenedDocument opened;
    opened.sourceName = json::toQString(*sourceName);
    opened.document = decodeRequired(*payload, "bytesBase64", Code::invalidPayload);
    const auto *declared = textMember(*payload, "sha256");
    if (!declared)
        throw KSDError(Code::invalidPayload);
    const QString digest = hexString(crypto::sha256(opened.document), HexCase::upper);
    if (json::toQString(*declared).toUpper() != digest)
        throw KSDError(Code::invalidPayload);
    if (v.bindingContentHash && *v.bindingContentHash != digest)
        throw KSDError(Code::invalidPayload);
    return opened;
}

} // namespace holm::ksd::opening

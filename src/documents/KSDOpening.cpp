#include "KSDOpening.h"

#include "KSDEnvelope.h"
#include "KSDError.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"

#include "crypto/Crypto.h"
#include "encoding/Encoding.h"
#include "json/Json.h"
#include "memory/LargeBuffer.h"
#include "memory/Wipe.h"

#include <algorithm>
#include <exception>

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

// Decodes the payload's document as its text passes and hashes it.
class DocumentReader final : public json::StringSink {
public:
    explicit DocumentReader(qsizetype capacity)
        : m_capacity(capacity)
    {
    }
    ~DocumentReader() override { wipe(m_document); }
    DocumentReader(const DocumentReader &) = delete;
    DocumentReader &operator=(const DocumentReader &) = delete;
    void begin() override
    {
        // Made on first use: a payload without the member needs none.
        if (m_document.isNull())
            m_document = uninitializedBuffer(m_capacity);
        m_size = 0;
        m_decoder = encoding::Base64Decoder();
        m_hash = crypto::Sha256();
        m_decodes = false;
    }
    void part(std::string_view characters) override
    {
        if (m_decoder.failed())
            return;
        const qsizetype room = encoding::Base64Decoder::maxOutput(qsizetype(characters.size()));
        if (m_size + room > m_document.size()) {
            // Only a payload that is not this program's can be larger than
            // its ciphertext allows; it is read all the same, and what the
            // smaller buffer held goes no other way than the rest.
            QByteArray larger = uninitializedBuffer(std::max(m_size + room, m_document.size() * 2));
            std::copy_n(m_document.constData(), m_size, larger.data());
            wipe(m_document);
            m_document = std::move(larger);
        }
        const qsizetype n = m_decoder.update(
            QByteArrayView(characters.data(), qsizetype(characters.size())), m_document.data() + m_size);
        m_hash.update(QByteArrayView(m_document.constData() + m_size, n));
        m_size += n;
    }
    void end() override
    {
        if (m_document.size() < m_size + 3) {
            QByteArray larger = uninitializedBuffer(m_size + 3);
            std::copy_n(m_document.constData(), m_size, larger.data());
            wipe(m_document);
            m_document = std::move(larger);
        }
        const auto last = m_decoder.finish(m_document.data() + m_size);
        m_decodes = last.has_value();
        if (last) {
            m_hash.update(QByteArrayView(m_document.constData() + m_size, *last));
            m_size += *last;
        }
    }

    bool decodes() const { return m_decodes; }
    QByteArray digest() { return m_hash.finish(); }
    QByteArray takeDocument()
    {
        m_document.truncate(m_size);
        return std::move(m_document);
    }
    // Plaintext that failed authentication is never handed out, not even in
    // a buffer about to be dropped.
    void discard() { wipe(m_document); }

private:
    qsizetype m_capacity;
    QByteArray m_document;
    qsizetype m_size = 0;
    encoding::Base64Decoder m_decoder;
    crypto::Sha256 m_hash;
    bool m_decodes = false;
};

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
            json::copyInto(peerJwk, recipientJwk->get_object());
        } else {
            const boost::json::object card = loadRecipientProfile(v.recipientProfileID);
            const auto *cardJwk = card.if_contains("encryptionPublicJwk");
            if (!cardJwk || !cardJwk->is_object())
                throw KSDError(Code::invalidSchema);
            json::copyInto(peerJwk, cardJwk->get_object());
        }
    } else {
        const auto *senderJwk = cryptoBlock.if_contains("senderEncryptionPublicJwk");
        if (!senderJwk || !senderJwk->is_object())
            throw KSDError(Code::invalidSchema);
        json::copyInto(peerJwk, senderJwk->get_object());
    }

    // 4-5. Shared secret and key.
    const auto peerKey = crypto::P256PublicKey::fromX963Representation(x963FromJWK(peerJwk));
    const WipedBytes sharedSecret = keys.loadOrCreateEncryptionKey().sharedSecret(peerKey);
    const QByteArray salt = decodeRequired(cryptoBlock, "saltBase64", Code::invalidSchema);
    const WipedBytes key = crypto::hkdfSha256(sharedSecret, salt, v.documentID.toUtf8(), crypto::aesgcm::kKeySize);

    // 6. The sealed box. The ciphertext's text is read from the envelope's
    // bytes once more, decoded and decrypted as it passes, and the payload
    // read from the plaintext as it comes: nothing of document size but the
    // document itself is ever held.
    const QByteArray nonce = decodeRequired(cryptoBlock, "ivBase64", Code::invalidSchema);
    const QByteArray tag = decodeRequired(cryptoBlock, "tagBase64", Code::invalidSchema);
    if (!verified.ciphertextStreamed) {
        // Not a text: the value kept it, and it does not decode.
        decodeRequired(cryptoBlock, "ciphertextBase64", Code::invalidSchema);
    }
    if (!verified.ciphertextDecodes)
        throw KSDError(Code::invalidSchema);
    crypto::aesgcm::Decryptor decryptor(key, nonce, tag);

    // The plaintext is at most the ciphertext's size, and the document at
    // most three quarters of that.
    DocumentReader reader(verified.ciphertextSize / 4 * 3 + 3);
    json::StreamParser payloadParser({ "bytesBase64" }, reader, largeBufferStorage());
    std::exception_ptr payloadError;
    try {
        ksd::decryptCiphertext(
            verified.bytes, v.fileHash, verified.ciphertextOccurrences, decryptor, [&](QByteArrayView plaintext) {
                // A payload that is not JSON is reported only once the
                // ciphertext proved authentic; reading stops at the error.
                if (payloadError)
                    return;
                try {
                    payloadParser.write(plaintext);
                } catch (...) {
                    payloadError = std::current_exception();
                }
            });
        verified.document = nullptr;
        decryptor.finish();
    } catch (...) {
        // The file no longer held the bytes verified, or the ciphertext
        // failed authentication.
        reader.discard();
        throw;
    }
    if (payloadError)
        std::rethrow_exception(payloadError);

    // 7. The payload (its document read apart from it).
    boost::json::value parsed = payloadParser.finish();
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
    // A text member was read in parts (the last of duplicates is the one
    // the value keeps); anything else is not a document.
    if (!textMember(*payload, "bytesBase64") || !reader.decodes())
        throw KSDError(Code::invalidPayload);
    const QString digest = hexString(reader.digest(), HexCase::upper);
    opened.document = reader.takeDocument();
    const auto *declared = textMember(*payload, "sha256");
    if (!declared)
        throw KSDError(Code::invalidPayload);
    if (json::toQString(*declared).toUpper() != digest)
        throw KSDError(Code::invalidPayload);
    if (v.bindingContentHash && *v.bindingContentHash != digest)
        throw KSDError(Code::invalidPayload);
    return opened;
}

} // namespace holm::ksd::opening

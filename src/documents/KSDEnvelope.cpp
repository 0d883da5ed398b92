#include "KSDEnvelope.h"

#include "KSDCanonical.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"

#include "encoding/Encoding.h"
#include "json/Json.h"
#include "memory/LargeBuffer.h"

#include <QDateTime>
#include <QUuid>

#include <boost/json/array.hpp>

namespace holm::ksd::envelope {

namespace {

constexpr qsizetype kSaltSize = 32;

boost::json::string jsonText(QByteArrayView bytes)
{
    return boost::json::string(boost::json::string_view(bytes.data(), size_t(bytes.size())));
}

// The base64 text of bytes, written straight into the JSON string that
// carries it (on huge pages when large), instead of encoding into one buffer
// and copying it into another: each copy of fresh memory this size costs as
// much as the encoding itself.
boost::json::string base64Text(QByteArrayView bytes)
{
    const qsizetype length = encoding::base64Length(bytes.size());
    boost::json::string text;
    text.reserve(size_t(length));
    adviseHugePages(text.data(), length);
    encoding::base64Into(bytes, text.data());
    text.grow(size_t(length));
    return text;
}

} // namespace

QString newDocumentIdentifier()
{
    return QStringLiteral("hcksd_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
}

QString currentIssueTime()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QByteArray seal(SealInputs &&in, KSDKeyStore &keys)
{
    const QByteArray documentId = in.documentId.toUtf8();
    const char *mode = in.designated ? kDesignatedMode : kGeneralMode;
    const char *policy = in.designated ? kDesignatedPolicy : kGeneralPolicy;

    // The large objects are held as values: the writers take values, and
    // handing them an object would first copy it whole.

    // 1. The sealed payload.
    boost::json::value payloadValue = boost::json::object();
    boost::json::object &payload = payloadValue.as_object();
    payload["schema"] = kPayloadSchema;
    payload["documentId"] = json::view(documentId);
    payload[kSourceNameKey] = json::toJson(in.sourceName);
    payload["bytesBase64"] = base64Text(in.source);
    in.source = QByteArray();
    payload["sha256"] = json::toJson(in.contentDigest);
    payload["issuedAt"] = json::toJson(in.issuedAt);
    if (in.location)
        payload["issuanceLocationEvidence"] = in.location->payload();

    // 2-4. Key agreement and derivation; salt first, then the nonce.
    const QByteArray sharedSecret = in.encryptionKey.sharedSecret(in.recipientKey);
    const QByteArray salt = crypto::randomBytes(kSaltSize);
    const QByteArray nonce = crypto::randomBytes(crypto::aesgcm::kNonceSize);
    const QByteArray key = crypto::hkdfSha256(sharedSecret, salt, documentId, crypto::aesgcm::kKeySize);

    // 5-6. Write and encrypt the payload: nonce || ciphertext || tag.
    QByteArray sealed;
    {
        QByteArray plaintext = json::writePrettySorted(payloadValue);
        payloadValue = nullptr;
        sealed = crypto::aesgcm::sealCombined(key, plaintext, nonce);
    }
    const QByteArrayView ciphertextAndTag = QByteArrayView(sealed).sliced(crypto::aesgcm::kNonceSize);
    const QByteArrayView ciphertext =
        ciphertextAndTag.first(ciphertextAndTag.size() - crypto::aesgcm::kTagSize);
    const QByteArrayView tag = ciphertextAndTag.last(crypto::aesgcm::kTagSize);

    // 8 (encrypted object digest) before the ciphertext is released.
    const QByteArray encryptedObjectDigest = encoding::hexUpper(crypto::sha256(ciphertextAndTag));
    const QByteArray tagBase64 = encoding::base64(tag);
    boost::json::string ciphertextBase64 = base64Text(ciphertext);
    sealed = QByteArray();

    // 7. The envelope.
    const boost::json::object senderEncryptionJwk = publicJWK(in.encryptionKey.publicKey().x963Representation());
    const QString recipientKeyId = keyFingerprint(in.recipientEncryptionJwk);
    boost::json::string senderProfileId;
    if (const auto *id = in.senderCard.if_contains("profileId"); id && id->is_string())
        senderProfileId = id->get_string();

    boost::json::value envelopeValue = boost::json::object();
    boost::json::object &envelope = envelopeValue.as_object();
    envelope["schema"] = kSchema;
    envelope["documentId"] = json::view(documentId);
    envelope["issuedAt"] = json::toJson(in.issuedAt);
    envelope["mode"] = mode;
    envelope["policy"] = policy;
    envelope["senderProfile"] = std::move(in.senderCard);
    envelope["recipientProfileId"] = json::toJson(in.recipientProfileId);
    envelope["recipientEncryptionKeyId"] = json::toJson(recipientKeyId);

    boost::json::object cryptoBlock;
    cryptoBlock["keyAgreement"] = kKeyAgreement;
    cryptoBlock["contentEncryption"] = kContentEncryption;
    cryptoBlock["senderEncryptionPublicJwk"] = senderEncryptionJwk;
    cryptoBlock["recipientEncryptionPublicJwk"] = std::move(in.recipientEncryptionJwk);
    cryptoBlock["saltBase64"] = jsonText(encoding::base64(salt));
    cryptoBlock["ivBase64"] = jsonText(encoding::base64(nonce));
    cryptoBlock["tagBase64"] = jsonText(tagBase64);
    cryptoBlock["ciphertextBase64"] = std::move(ciphertextBase64);
    envelope["crypto"] = std::move(cryptoBlock);

    // 9. The five-layer binding and its unkeyed tag.
    boost::json::object binding;
    binding["schema"] = kBindingSchema;
    binding["layerCount"] = "5";
    binding["layerState"] = "BOUND";
    boost::json::array layerIds;
    for (const char *layer : kLayerIds)
        layerIds.emplace_back(layer);
    binding["layerIds"] = std::move(layerIds);
    binding["documentId"] = json::view(documentId);
    binding["senderProfileId"] = senderProfileId;
    binding["recipientProfileId"] = json::toJson(in.recipientProfileId);
    binding["policy"] = mode;
    binding["contentSHA256"] = json::toJson(in.contentDigest);
    binding["encryptedObjectSHA256"] = json::view(encryptedObjectDigest);
    binding["approvalRequired"] = true;
    binding["authenticationTag"] = json::view(encoding::hexUpper(crypto::sha256(canonicalJSON(binding))));
    envelope["invisibleLayerBinding"] = std::move(binding);

    // 10. The locality in clear, covered by the signature.
    if (in.location)
        envelope["issuanceLocation"] = in.location->displayMember();

    // 11. Sign everything written so far.
    const crypto::P256PrivateKey signingKey = keys.loadOrCreateSigningKey();
    QByteArray signature;
    {
        const QByteArray signedText = canonicalJSON(envelopeValue);
        signature = signingKey.signDer(signedText);
    }
    envelope["signature"] = jsonText(encoding::base64(signature));

    // 12. The file's bytes.
    QByteArray bytes = json::writePrettySorted(envelopeValue);
    envelopeValue = nullptr;
    return bytes;
}

} // namespace holm::ksd::envelope

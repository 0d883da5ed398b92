#include "KSDEnvelope.h"

#include "KSDCanonical.h"
#include "KSDError.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"

#include "encoding/Encoding.h"
#include "files/FileSystem.h"
#include "memory/Wipe.h"
#include "tasks/SideWork.h"
#include "json/Json.h"

#include <QDateTime>
#include <QUuid>

#include <boost/json/array.hpp>

#include <stdexcept>

namespace holm::ksd::envelope {

namespace {

constexpr qsizetype kSaltSize = 32;
// Source bytes per round: a multiple of 3, so the payload's base64 of one
// round never waits for the next.
constexpr qsizetype kSourceChunk = qsizetype(3) << 20;

boost::json::string jsonText(QByteArrayView bytes)
{
    return boost::json::string(boost::json::string_view(bytes.data(), size_t(bytes.size())));
}

// The writers' text of an object whose large string member is empty, cut
// where that string's characters belong: the streamed member is written
// between the two parts. The member must be the first one the writer puts
// out (its key sorts first at every level), so the part before it is known
// before anything else of the object.
struct SplitText {
    QByteArray before;
    QByteArray after;
};

SplitText splitAtEmptyMember(const QByteArray &text, QByteArrayView emptyMember)
{
    const qsizetype at = text.indexOf(emptyMember);
    if (at < 0)
        throw std::logic_error("sealed document writer: the streamed member is missing");
    const qsizetype cut = at + emptyMember.size() - 1; // before the closing quote
    return { text.first(cut), text.sliced(cut) };
}

// The text before the large member, from an object that holds only the path
// to it: the same bytes every complete object begins with.
QByteArray leadingText(const char *outer, const char *member, bool pretty)
{
    boost::json::object inner;
    inner[member] = "";
    boost::json::value value = boost::json::object();
    if (outer)
        value.as_object()[outer] = std::move(inner);
    else
        value = std::move(inner);
    const QByteArray text = pretty ? json::writePrettySorted(value) : json::writeCanonical(value);
    const QByteArray emptyMember = QByteArray("\"") + member + (pretty ? "\" : \"\"" : "\":\"\"");
    return splitAtEmptyMember(text, emptyMember).before;
}

} // namespace

ReadSource readSource(std::unique_ptr<ReadableFile> file, qint64 sizeLimit)
{
    if (file->size() > sizeLimit)
        throw KSDError(KSDError::Code::sourceTooLarge);
    // Two buffers in turn: one part is hashed on another core while the
    // next is read.
    crypto::Sha256 hash;
    QByteArray buffers[2]
        = { QByteArray(kSourceChunk, Qt::Uninitialized), QByteArray(kSourceChunk, Qt::Uninitialized) };
    int turn = 0;
    SideWork hashing; // after the buffers: it ends before they go
    qint64 total = 0;
    for (;;) {
        char *buffer = buffers[turn].data();
        const qsizetype read = file->readAt(total, buffer, kSourceChunk);
        total += read;
        if (total > sizeLimit)
            throw KSDError(KSDError::Code::sourceTooLarge);
        if (read == 0)
            break;
        const QByteArrayView part(buffer, read);
        hashing.start(read, [&hash, part] { hash.update(part); });
        turn ^= 1;
        if (read < kSourceChunk)
            break;
    }
    hashing.wait();
    return { std::move(file), total, hash.finish() };
}

QString newDocumentIdentifier()
{
    return QStringLiteral("hcksd_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
}

QString currentIssueTime()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

void seal(SealInputs &&in, KSDKeyStore &keys, StagedFile &out)
{
    const QByteArray documentId = in.documentId.toUtf8();
    const char *mode = in.designated ? kDesignatedMode : kGeneralMode;
    const char *policy = in.designated ? kDesignatedPolicy : kGeneralPolicy;

    // 2-4. Key agreement and derivation; salt first, then the nonce.
    const WipedBytes sharedSecret = in.encryptionKey.sharedSecret(in.recipientKey);
    const QByteArray salt = crypto::randomBytes(kSaltSize);
    const QByteArray nonce = crypto::randomBytes(crypto::aesgcm::kNonceSize);
    const WipedBytes key = crypto::hkdfSha256(sharedSecret, salt, documentId, crypto::aesgcm::kKeySize);

    // 1, 5, 6 and 8, in one pass over the source: the payload is written as
    // it is encrypted, the ciphertext's base64 as it is made, and each is
    // hashed on the way. The payload's and the envelope's first member is the
    // large one, so each text is known up to it before anything is read.
    crypto::aesgcm::Encryptor encryptor(key, nonce);
    crypto::Sha256 contentHash;
    crypto::Sha256 encryptedHash;
    crypto::Sha256 signedHash;
    encoding::Base64Encoder ciphertextEncoder;

    const QByteArray envelopeLead = leadingText("crypto", "ciphertextBase64", true);
    const QByteArray signedLead = leadingText("crypto", "ciphertextBase64", false);
    const QByteArray payloadLead = leadingText(nullptr, "bytesBase64", true);
    out.write(envelopeLead);
    signedHash.update(signedLead);

    QByteArray source(kSourceChunk, Qt::Uninitialized);
    QByteArray sealed(encoding::base64Length(kSourceChunk) + payloadLead.size() + 4096, Qt::Uninitialized);
    QByteArray text(encoding::Base64Encoder::maxOutput(sealed.size()) + 8, Qt::Uninitialized);
    SideWork helper;

    // Plaintext of the payload at sealed[0, size): encrypt in place, hash
    // the ciphertext, encode, write and hash the text.
    const auto sealPart = [&](qsizetype size) {
        encryptor.update(QByteArrayView(sealed.constData(), size), sealed.data());
        const QByteArrayView ciphertext(sealed.constData(), size);
        SideWork encrypted;
        encrypted.start(size, [&] { encryptedHash.update(ciphertext); });
        const qsizetype written = ciphertextEncoder.update(ciphertext, text.data());
        const QByteArrayView characters(text.constData(), written);
        SideWork signedText;
        signedText.start(written, [&] { signedHash.update(characters); });
        out.write(characters);
        signedText.wait();
        encrypted.wait();
    };

    std::memcpy(sealed.data(), payloadLead.constData(), size_t(payloadLead.size()));
    qsizetype pending = payloadLead.size();
    qint64 total = 0;
    for (;;) {
        const qsizetype read = in.source.file->readAt(total, source.data(), kSourceChunk);
        total += read;
        if (total > in.source.size)
            throw KSDError(KSDError::Code::sourceChanged);
        if (read == 0)
            break;
        const QByteArrayView part(source.constData(), read);
        helper.start(read, [&] { contentHash.update(part); });
        encoding::base64Into(part, sealed.data() + pending);
        sealPart(pending + encoding::base64Length(read));
        pending = 0;
        helper.wait();
        if (read < kSourceChunk)
            break;
    }
    if (pending > 0) // an empty document: the payload's lead alone
        sealPart(pending);
    in.source.file.reset();
    // The document read once more is the one read first, or nothing is
    // sealed: the bytes a digest was taken of and the bytes encrypted must
    // never be two versions of a file changed in between.
    const QByteArray contentSha256 = contentHash.finish();
    if (total != in.source.size || contentSha256 != in.source.sha256)
        throw KSDError(KSDError::Code::sourceChanged);
    const QByteArray contentDigest = encoding::hexUpper(contentSha256);

    // The payload's other members, now that its digest is known.
    {
        boost::json::value payloadValue = boost::json::object();
        boost::json::object &payload = payloadValue.as_object();
        payload["schema"] = kPayloadSchema;
        payload["documentId"] = json::view(documentId);
        payload[kSourceNameKey] = json::toJson(in.sourceName);
        payload["bytesBase64"] = "";
        payload["sha256"] = json::view(contentDigest);
        payload["issuedAt"] = json::toJson(in.issuedAt);
        if (in.location)
            payload["issuanceLocationEvidence"] = in.location->payload();
        const SplitText payloadText
            = splitAtEmptyMember(json::writePrettySorted(payloadValue), "\"bytesBase64\" : \"\"");
        if (payloadText.before != payloadLead)
            throw std::logic_error("sealed document writer: the payload does not begin with its document");
        if (payloadText.after.size() > sealed.size())
            sealed.resize(payloadText.after.size());
        if (text.size() < encoding::Base64Encoder::maxOutput(sealed.size()) + 8)
            text.resize(encoding::Base64Encoder::maxOutput(sealed.size()) + 8);
        std::memcpy(sealed.data(), payloadText.after.constData(), size_t(payloadText.after.size()));
        sealPart(payloadText.after.size());
    }
    const QByteArray tag = encryptor.finish();
    {
        const qsizetype written = ciphertextEncoder.finish(text.data());
        out.write(QByteArrayView(text.constData(), written));
        signedHash.update(QByteArrayView(text.constData(), written));
    }
    encryptedHash.update(tag);
    const QByteArray encryptedObjectDigest = encoding::hexUpper(encryptedHash.finish());

    // 7. The envelope, its ciphertext standing empty.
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
    cryptoBlock["tagBase64"] = jsonText(encoding::base64(tag));
    cryptoBlock["ciphertextBase64"] = "";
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
    binding["contentSHA256"] = json::view(contentDigest);
    binding["encryptedObjectSHA256"] = json::view(encryptedObjectDigest);
    binding["approvalRequired"] = true;
    binding["authenticationTag"] = json::view(encoding::hexUpper(crypto::sha256(canonicalJSON(binding))));
    envelope["invisibleLayerBinding"] = std::move(binding);

    // 10. The locality in clear, covered by the signature.
    if (in.location)
        envelope["issuanceLocation"] = in.location->displayMember();

    // 11. Sign everything written so far: the canonical text's hash has
    // taken in all up to the end of the ciphertext; the rest follows.
    {
        const SplitText signedText = splitAtEmptyMember(canonicalJSON(envelopeValue), "\"ciphertextBase64\":\"\"");
        if (signedText.before != signedLead)
            throw std::logic_error("sealed document writer: the signed text does not begin with the ciphertext");
        signedHash.update(signedText.after);
    }
    const crypto::P256PrivateKey signingKey = keys.loadOrCreateSigningKey();
    const QByteArray signature = signingKey.signDigestDer(signedHash.finish());
    envelope["signature"] = jsonText(encoding::base64(signature));

    // 12. The rest of the file's bytes.
    const SplitText fileText
        = splitAtEmptyMember(json::writePrettySorted(envelopeValue), "\"ciphertextBase64\" : \"\"");
    if (fileText.before != envelopeLead)
        throw std::logic_error("sealed document writer: the envelope does not begin with the ciphertext");
    out.write(fileText.after);
}

} // namespace holm::ksd::envelope

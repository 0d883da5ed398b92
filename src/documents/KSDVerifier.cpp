/*
 * Verifies a sealed document envelope and decides whether this installation may open it.
 * verifyDetailed runs numbered steps in order: parse and check the schema, then take out and
 * decode the signature. It checks the issuer's card and signing key, verifies the envelope
 * signature and then the card's self-signature with that same key, and matches recipient or issuer
 * against this installation's own card. Mode, policy, algorithms and the optional five-layer
 * binding are checked after. Any failed step throws KSDError with a code for the kind of failure;
 * on success the result, parsed document and bytes move into a VerifiedEnvelope.
 */
#include "KSDVerifier.h"

#include "KSDCanonical.h"
#include "KSDEnvelope.h"
#include "KSDError.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"
#include "KSDRecipientCard.h"

#include "crypto/Crypto.h"
#include "encoding/Encoding.h"
#include "json/Json.h"
#include "memory/LargeBuffer.h"
#include "workspace/Workspace.h"

#include <boost/json/array.hpp>

#include <cmath>

namespace holm {

namespace {

using Code = KSDError::Code;

// Marked noreturn, so each "if (...) fail(...)" below ends verification; no later step runs after
// a failed one.
[[noreturn]] void fail(Code code)
{
    throw KSDError(code);
}

const boost::json::string *textMember(const boost::json::object &object, boost::json::string_view key)
{
    const auto *value = object.if_contains(key);
    return value ? value->if_string() : nullptr;
}

// False when the member is missing or not a string, so a wrong type fails like a wrong value.
bool textEquals(const boost::json::object &object, boost::json::string_view key, boost::json::string_view expected)
{
    const auto *text = textMember(object, key);
    return text && *text == expected;
}

// The fallback is used only when the member is missing or not text; an empty string member gives
// an empty QString.
QString textOr(const boost::json::object &object, boost::json::string_view key, const QString &fallback)
{
    const auto *text = textMember(object, key);
    return text ? json::toQString(*text) : fallback;
}

QByteArrayView bytesOf(const boost::json::string &text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Decodes a member's standard base64; a missing or non-text member counts
// as the empty text.
std::optional<QByteArray> decodeMemberOrEmpty(const boost::json::object &object, boost::json::string_view key)
{
    const auto *text = textMember(object, key);
    if (!text)
        return QByteArray();
    // None only when the member is text but not valid base64.
    return encoding::decodeBase64(bytesOf(*text));
}

std::optional<QByteArray> x963OrNone(const boost::json::value *jwk)
{
    if (!jwk || !jwk->is_object())
        return std::nullopt;
    try {
        return ksd::x963FromJWK(jwk->get_object());
    } catch (const KSDError &) {
        // Only KSDError from the JWK decoding is turned into none; other exceptions pass through.
        return std::nullopt;
    }
}

} // namespace

KSDVerifier::KSDVerifier(KSDKeyStore &keys, const Workspace &workspace)
    : m_keys(keys)
    , m_workspace(workspace)
{
}

Verification KSDVerifier::verifyEnvelope(const QByteArray &bytes)
{
    // Keeps only the verification record, dropping the parsed document and the bytes held by the
    // result.
    return verifyDetailed(ksd::EnvelopeBytes(bytes)).verification;
}

bool KSDVerifier::envelopeSignatureHolds(const crypto::P256PublicKey &key, const QByteArray &signature,
    boost::json::value &envelope, ksd::ReadEnvelope &read, const ksd::EnvelopeBytes &bytes)
{
    // When the ciphertext was parsed into the document, the canonical text is built whole and
    // checked in both forms.
    if (!read.ciphertextStreamed)
        return ksd::card::verifyCanonicalSignature(key, signature, envelope);

    // The canonical text with the ciphertext's characters where a unique
    // stand-in stands: the text around them is written, the characters
    // themselves were hashed as they were read (or are read once more).
    boost::json::string &member = envelope.at("crypto").as_object().at("ciphertextBase64").as_string();
    // A random 16-byte hex marker replaces the ciphertext text so the canonical JSON stays small
    // and can be split around it; randomness keeps it from matching other member text.
    const QByteArray standIn = "holm-" + encoding::hexLower(crypto::randomBytes(16));
    member = json::view(standIn);
    const auto split = [&](const QByteArray &text) {
        const qsizetype at = text.indexOf(standIn);
        // An absent or repeated marker means the split would be wrong, so it is thrown as
        // logic_error rather than a KSDError.
        if (at < 0 || text.indexOf(standIn, at + 1) >= 0)
            throw std::logic_error("envelope reader: the ciphertext's place is not unique");
        return std::pair<QByteArray, QByteArray>(text.first(at), text.sliced(at + standIn.size()));
    };
    // first is the text before the ciphertext characters, second the text after; the escaped-slash
    // form is split now, while the marker is still in place.
    const auto plain = split(ksd::canonicalJSON(envelope));
    const auto escaped = split(ksd::canonicalJSONEscapedSlash(envelope));
    // The marker is removed and the member left empty.
    member = "";

    QByteArray digest;
    // The hash fed while reading covers the lead only if the lead built here equals
    // canonicalCiphertextLead; then only the tail is appended. Otherwise the digest is recomputed
    // from the bytes with this lead and tail.
    if (read.signedHash && plain.first == ksd::canonicalCiphertextLead()) {
        read.signedHash->update(plain.second);
        digest = read.signedHash->finish();
        // Reset so a second call finds no running hash and takes the recomputing branch.
        read.signedHash.reset();
    } else {
        digest = ksd::canonicalDigestWithCiphertext(bytes, read.fileHash, plain.first, plain.second, false);
    }
    if (key.verifyDigestDer(signature, digest))
        return true;
    // Signed by a writer that escapes slashes: rare, so read once more.
    return key.verifyDigestDer(
        signature, ksd::canonicalDigestWithCiphertext(bytes, read.fileHash, escaped.first, escaped.second, true));
}

VerifiedEnvelope KSDVerifier::verifyDetailed(ksd::EnvelopeBytes bytes)
{
    // 1. Parse; the file digest is over these bytes. The ciphertext's text,
    // most of the file, is read in parts and never kept.
    ksd::ReadEnvelope read = ksd::readEnvelope(bytes);
    // A reference: later steps change the parsed document itself (the signature member is erased),
    // and it is moved into the result at the end.
    boost::json::value &parsed = read.document;
    const QString fileHash = read.fileHash;
    auto *envelopePtr = parsed.if_object();
    // An empty object is refused here as a schema error, like a non-object.
    if (!envelopePtr || envelopePtr->empty() || ksd::nestedDeeperThan(parsed, ksd::kMaxNestingLevels))
        fail(Code::invalidSchema);
    boost::json::object &envelope = *envelopePtr;

    // 2. Schema.
    if (!textEquals(envelope, "schema", ksd::envelope::kSchema))
        fail(Code::invalidSchema);

    // 3. The signature comes out: the rest is the signed content.
    QByteArray signature;
    {
        const auto *text = textMember(envelope, "signature");
        if (!text)
            fail(Code::invalidSchema);
        const auto decoded = encoding::decodeBase64(bytesOf(*text));
        if (!decoded)
            fail(Code::invalidSchema);
        signature = *decoded;
        // Erased so the remaining members are exactly the signed content that
        // envelopeSignatureHolds canonicalises.
        envelope.erase("signature");
    }

    // 4. The issuer's card.
    const auto *cardValue = envelope.if_contains("senderProfile");
    // An empty card object is refused along with a missing or non-object one.
    if (!cardValue || !cardValue->is_object() || cardValue->get_object().empty())
        fail(Code::invalidSchema);
    const boost::json::object &card = cardValue->get_object();
    if (!textEquals(card, "schema", ksd::card::kProfileSchema))
        fail(Code::invalidSchema);

    // 5. Its signing key.
    const auto *signingJwk = card.if_contains("signingPublicJwk");
    if (!signingJwk || !signingJwk->is_object())
        fail(Code::invalidSchema);
    // Errors from decoding the JWK or building the key propagate unchanged, not as invalidSchema.
    const QByteArray signingX963 = ksd::x963FromJWK(signingJwk->get_object());
    const auto signingKey = crypto::P256PublicKey::fromX963Representation(signingX963);

    // 6. A signature that is not DER is reported with the library's reason.
    crypto::checkEcdsaDerSignature(signature);

    // 7. The envelope signature.
    // (Over the parsed value itself: converting the object to a value would
    // copy every member, the ciphertext's hundreds of megabytes included.)
    if (!envelopeSignatureHolds(signingKey, signature, parsed, read, bytes))
        fail(Code::invalidSignature);

    // 8. The card's self-signature, by the same key.
    {
        // A copy, so erasing "selfSignature" leaves the card in the envelope intact for the later
        // steps.
        boost::json::object content = card;
        const auto *text = textMember(card, "selfSignature");
        if (!text)
            fail(Code::invalidRecipientCard);
        const auto selfSignature = encoding::decodeBase64(bytesOf(*text));
        if (!selfSignature)
            fail(Code::invalidRecipientCard);
        content.erase("selfSignature");
        // The same signingKey verified the envelope in step 7, so one key vouches for both the
        // envelope and the card it carries.
        if (!ksd::card::verifyCanonicalSignature(signingKey, *selfSignature, content))
            fail(Code::invalidRecipientCard);
    }

    // 9-10. This installation's own card, and who it is to the document.
    Verification v;
    // Fills recipientProfileID and both match flags; the rest of v stays empty until step 15.
    matchCurrentInstallation(envelope, v);

    // 11. Mode and policy.
    const auto *modeText = textMember(envelope, "mode");
    // A missing or non-text "mode" counts as general; any text other than the two modes is
    // refused.
    const QString mode = modeText ? json::toQString(*modeText) : QString::fromLatin1(ksd::envelope::kGeneralMode);
    const bool designated = mode == QLatin1String(ksd::envelope::kDesignatedMode);
    if (!designated && mode != QLatin1String(ksd::envelope::kGeneralMode))
        fail(Code::invalidSchema);
    // The policy must be the one that belongs to the mode: designated policy with designated mode,
    // general with general.
    if (!textEquals(envelope, "policy", designated ? ksd::envelope::kDesignatedPolicy : ksd::envelope::kGeneralPolicy))
        fail(Code::invalidSchema);

    // 12. The crypto block's algorithms.
    const boost::json::object &cryptoBlock = cryptoSection(envelope.if_contains("crypto"));
    if (!textEquals(cryptoBlock, "keyAgreement", ksd::envelope::kKeyAgreement)
        || !textEquals(cryptoBlock, "contentEncryption", ksd::envelope::kContentEncryption))
        fail(Code::invalidSchema);

    // 13. The sender key of the crypto block is the card's.
    {
        const auto *blockKey = cryptoBlock.if_contains("senderEncryptionPublicJwk");
        const auto *cardKey = card.if_contains("encryptionPublicJwk");
        if (!blockKey || !blockKey->is_object() || !cardKey || !cardKey->is_object())
            fail(Code::invalidSchema);
        // Compared as decoded X9.63 bytes, so only the key itself must agree, not the rest of each
        // JWK's members.
        if (ksd::x963FromJWK(blockKey->get_object()) != ksd::x963FromJWK(cardKey->get_object()))
            fail(Code::invalidSchema);
    }

    // 14. May this installation see it?
    applyRecipientRule(envelope, v, designated);

    // 15. Identifier and time.
    const auto *documentId = textMember(envelope, "documentId");
    const auto *issuedAt = textMember(envelope, "issuedAt");
    if (!documentId || !issuedAt)
        fail(Code::invalidSchema);
    v.documentID = json::toQString(*documentId);
    v.issuedAt = json::toQString(*issuedAt);

    // 16. The binding.
    const auto *senderIdText = textMember(card, "profileId");
    // A card without a text "profileId" gives the empty string, which the binding's
    // "senderProfileId" must then equal.
    const QString senderProfileId = senderIdText ? json::toQString(*senderIdText) : QString();
    StreamedCiphertext streamed;
    if (read.ciphertextStreamed) {
        streamed.decodes = read.ciphertextDecodes;
        // Points into read, a local of this function, so it is used only within the
        // verifyLayerBinding call below.
        streamed.hash = &*read.ciphertextHash;
    }
    const auto binding = verifyLayerBinding(envelope, v.documentID, senderProfileId, v.recipientProfileID, mode,
        read.ciphertextStreamed ? &streamed : nullptr);

    // 17. The record.
    if (const auto *location = envelope.if_contains("issuanceLocation"); location && location->is_object())
        v.issuanceLocality = textOr(location->get_object(), "displayLocality", QString());
    // A missing or non-text display name gets a fixed fallback label.
    v.senderName = textOr(card, "displayName", QStringLiteral("발행자 정보 없음"));
    v.fileHash = fileHash;
    v.modeLabel = designated ? QStringLiteral("열람 지정 KSD") : QStringLiteral("일반 열람 KSD");
    v.designated = designated;
    // True only when a binding was present and passed every check; a document without one still
    // verifies, with this false.
    v.fiveLayerBound = binding.has_value();
    if (binding) {
        if (const auto *content = textMember(*binding, "contentSHA256"))
            v.bindingContentHash = json::toQString(*content);
    }

    // parsed (read.document) and bytes are moved into the result; only read's scalar fields are
    // read after this.
    VerifiedEnvelope verified { std::move(v), std::move(parsed), std::move(bytes) };
    verified.ciphertextStreamed = read.ciphertextStreamed;
    verified.ciphertextOccurrences = read.ciphertextOccurrences;
    verified.ciphertextDecodes = read.ciphertextDecodes;
    verified.ciphertextSize = read.ciphertextSize;
    return verified;
}

void KSDVerifier::recheckRecipient(VerifiedEnvelope &verified)
{
    // Order matters: applyRecipientRule reads the flags matchCurrentInstallation has just
    // refreshed, so a change of keys or computer name since verification counts.
    matchCurrentInstallation(verified.envelope(), verified.verification);
    applyRecipientRule(verified.envelope(), verified.verification, verified.verification.designated);
}

void KSDVerifier::matchCurrentInstallation(const boost::json::object &envelope, Verification &v)
{
    // 9. This installation's own card (made, with its keys, when missing).
    const boost::json::object ownCard = ksd::card::makeOwn(m_keys, m_workspace.computerName());
    // Null only if the own card lacks a text id; both match flags are then false.
    const auto *ownIdText = textMember(ownCard, "profileId");

    // 10.
    const auto *recipientIdText = textMember(envelope, "recipientProfileId");
    if (!recipientIdText)
        fail(Code::invalidSchema);
    v.recipientProfileID = json::toQString(*recipientIdText);
    // Compared as raw JSON strings, byte for byte.
    v.recipientMatchesCurrentMac = ownIdText && *ownIdText == *recipientIdText;
    const boost::json::object &card = envelope.at("senderProfile").as_object();
    const auto *senderIdText = textMember(card, "profileId");
    // The profile identifier is public: anyone can copy it into a card of
    // their own. Only the keys show that this installation issued the
    // document, so both of the card's public keys must be our own.
    const bool senderIdMatches = ownIdText && senderIdText && *ownIdText == *senderIdText;
    const auto senderSigningKey = x963OrNone(card.if_contains("signingPublicJwk"));
    const auto senderEncryptionKey = x963OrNone(card.if_contains("encryptionPublicJwk"));
    // The presence checks come first because two nones compare equal as std::optional; without
    // them a card with no decodable keys would match an own card whose keys also failed to decode.
    v.senderMatchesCurrentMac = senderIdMatches && senderSigningKey && senderEncryptionKey
                                && senderSigningKey == x963OrNone(ownCard.if_contains("signingPublicJwk"))
                                && senderEncryptionKey == x963OrNone(ownCard.if_contains("encryptionPublicJwk"));
}

void KSDVerifier::applyRecipientRule(const boost::json::object &envelope, const Verification &v, bool designated)
{
    // A document addressed to this installation must also name its current encryption key, either
    // by keyFingerprint or by the upper-case hex SHA-256 of the canonical public JWK.
    if (v.recipientMatchesCurrentMac) {
        const auto encryptionKey = m_keys.loadOrCreateEncryptionKey();
        const boost::json::object ownJwk = ksd::publicJWK(encryptionKey.publicKey().x963Representation());
        const QString keyId = textOr(envelope, "recipientEncryptionKeyId", QString());
        const QString fingerprint = ksd::keyFingerprint(ownJwk);
        const QString fullDigest = ksd::hexString(crypto::sha256(ksd::canonicalJSON(ownJwk)), ksd::HexCase::upper);
        // This branch reports generalRecipientMismatch whatever the mode.
        if (keyId != fingerprint && keyId != fullDigest)
            fail(Code::generalRecipientMismatch);
    } else if (!v.senderMatchesCurrentMac) {
        // Neither recipient nor verified issuer: refused with the mismatch code of the document's
        // mode.
        fail(designated ? Code::designatedRecipientMismatch : Code::generalRecipientMismatch);
    }
}

std::optional<boost::json::object> KSDVerifier::verifyLayerBinding(const boost::json::object &envelope,
    const QString &documentId, const QString &senderProfileId, const QString &recipientProfileId, const QString &mode,
    const StreamedCiphertext *streamed)
{
    // 1. A document without a binding is accepted as it stands.
    const auto *bindingValue = envelope.if_contains("invisibleLayerBinding");
    // A non-object binding is treated as absent rather than as an invalid one.
    if (!bindingValue || !bindingValue->is_object())
        return std::nullopt;
    const boost::json::object &binding = bindingValue->get_object();

    // 2-3. The encrypted object: ciphertext followed by its tag.
    const auto *cryptoValue = envelope.if_contains("crypto");
    if (!cryptoValue || !cryptoValue->is_object())
        fail(Code::invalidLayerBinding);
    std::optional<QByteArray> ciphertext;
    if (streamed) {
        // The streamed ciphertext was decoded while it was read; only whether it decoded is known
        // here.
        if (!streamed->decodes)
            fail(Code::invalidLayerBinding);
    } else {
        // A missing ciphertext member decodes as empty and still reaches the digest check below.
        ciphertext = decodeMemberOrEmpty(cryptoValue->get_object(), "ciphertextBase64");
        if (!ciphertext)
            fail(Code::invalidLayerBinding);
    }
    const auto tag = decodeMemberOrEmpty(cryptoValue->get_object(), "tagBase64");
    if (!tag)
        fail(Code::invalidLayerBinding);

    // 4. The tag comes out.
    const auto *tagText = textMember(binding, "authenticationTag");
    if (!tagText)
        fail(Code::invalidLayerBinding);

    // 5. Every member, in order.
    const auto equalsText = [&](boost::json::string_view key, const QString &expected) {
        const auto *text = textMember(binding, key);
        return text && json::toQString(*text) == expected;
    };
    if (!textEquals(binding, "schema", ksd::envelope::kBindingSchema))
        fail(Code::invalidLayerBinding);
    // matchesInteger accepts 5 written as an integer, as the string "5", or as any number whose
    // text is "5".
    if (!matchesInteger(binding.if_contains("layerCount"), 5))
        fail(Code::invalidLayerBinding);
    if (!textEquals(binding, "layerState", "BOUND"))
        fail(Code::invalidLayerBinding);
    {
        const auto *layers = binding.if_contains("layerIds");
        // The ids must equal kLayerIds element by element, same count and same order.
        if (!layers || !layers->is_array() || layers->get_array().size() != ksd::envelope::kLayerIds.size())
            fail(Code::invalidLayerBinding);
        const auto &array = layers->get_array();
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (!array[i].is_string() || array[i].get_string() != ksd::envelope::kLayerIds[i])
                fail(Code::invalidLayerBinding);
        }
    }
    // Each must be text equal to the envelope's value; "policy" here is compared with the mode,
    // not with the envelope's policy text.
    if (!equalsText("documentId", documentId) || !equalsText("senderProfileId", senderProfileId)
        || !equalsText("recipientProfileId", recipientProfileId) || !equalsText("policy", mode))
        fail(Code::invalidLayerBinding);
    {
        const auto *approval = binding.if_contains("approvalRequired");
        // Must be the boolean true; the string "true" or false fails.
        if (!approval || !approval->is_bool() || !approval->get_bool())
            fail(Code::invalidLayerBinding);
    }
    // Hashed in two parts: appending the tag would copy the whole ciphertext.
    QByteArray encryptedDigest;
    if (streamed) {
        streamed->hash->update(*tag);
        encryptedDigest = encoding::hexUpper(streamed->hash->finish());
    } else {
        encryptedDigest = encoding::hexUpper(crypto::sha256(*ciphertext, *tag));
    }
    {
        const auto *text = textMember(binding, "encryptedObjectSHA256");
        // Compared with upper-case hex exactly, so a lower-case digest fails.
        if (!text || bytesOf(*text) != QByteArrayView(encryptedDigest))
            fail(Code::invalidLayerBinding);
    }

    // 6. The tag over the other eleven members (no escaped-slash retry).
    boost::json::object content = binding;
    // The tag is a plain SHA-256 of the other members' canonical text, not a signature, and only
    // the plain canonical form is compared.
    content.erase("authenticationTag");
    const QByteArray expectedTag = encoding::hexUpper(crypto::sha256(ksd::canonicalJSON(content)));
    if (bytesOf(*tagText) != QByteArrayView(expectedTag))
        fail(Code::invalidLayerBinding);

    // 7. Sound.
    return binding;
}

const boost::json::object &KSDVerifier::cryptoSection(const boost::json::value *value)
{
    // Refused as invalidSchema; verifyLayerBinding checks the same member itself and reports
    // invalidLayerBinding instead.
    if (!value || !value->is_object())
        fail(Code::invalidSchema);
    return value->get_object();
}

bool KSDVerifier::matchesInteger(const boost::json::value *value, long long n)
{
    if (!value)
        return false;
    // Every accepted form is compared as decimal text: for n = 5, the string "5", int64 5 and
    // uint64 5 all match.
    const std::string expected = std::to_string(n);
    if (const auto *text = value->if_string())
        return *text == expected;
    if (const auto *i = value->if_int64())
        return std::to_string(*i) == expected;
    if (const auto *u = value->if_uint64())
        return std::to_string(*u) == expected;
    // Integers beyond 64 bits are compared by their digit text.
    if (const auto digits = json::largeIntegerDigits(*value))
        return *digits == expected;
    // Infinity (a number too large for a double) has no decimal text.
    if (const auto *d = value->if_double())
        return std::isfinite(*d) && json::formatDouble(*d) == expected;
    return false;
}

} // namespace holm

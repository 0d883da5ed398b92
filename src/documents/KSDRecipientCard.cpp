/*
 * Builds, reads and checks recipient cards. makeOwn signs the canonical text of the card before
 * "selfSignature" exists and then adds the signature. checkImported reverses this: it removes
 * "selfSignature" from a copy and verifies the rest with the card's own signing key, so both sides
 * agree on which members are signed. readFile bounds a card's size before and after reading, and
 * verifyCanonicalSignature accepts either canonical form.
 */
#include "KSDRecipientCard.h"

#include "KSDCanonical.h"
#include "KSDError.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"

#include "encoding/Encoding.h"
#include "files/FileSystem.h"
#include "json/Json.h"

namespace holm::ksd::card {

namespace {

[[noreturn]] void invalidCard()
{
    throw KSDError(KSDError::Code::invalidRecipientCard);
}

const boost::json::string *textMember(const boost::json::object &object, boost::json::string_view key)
{
    const auto *value = object.if_contains(key);
    // A member that exists but is not a string yields null, the same as a missing one.
    return value ? value->if_string() : nullptr;
}

} // namespace

bool verifyCanonicalSignature(const crypto::P256PublicKey &key, QByteArrayView derSignature,
                              const boost::json::value &content)
{
    {
        const QByteArray text = canonicalJSON(content);
        if (key.verifyDer(derSignature, text))
            return true;
    }
    // The first text is released before the second is built: for a large
    // envelope each is hundreds of megabytes.
    return key.verifyDer(derSignature, canonicalJSONEscapedSlash(content));
}

boost::json::object makeOwn(KSDKeyStore &keys, const QString &computerName)
{
    const crypto::P256PrivateKey signingKey = keys.loadOrCreateSigningKey();
    const crypto::P256PrivateKey encryptionKey = keys.loadOrCreateEncryptionKey();

    const QByteArray encryptionX963 = encryptionKey.publicKey().x963Representation();
    // An empty computer name falls back to the fixed default display name.
    const QString name = computerName.isEmpty() ? QString::fromUtf8(kDefaultDisplayName) : computerName;

    boost::json::object card;
    card["schema"] = kProfileSchema;
    card["profileId"] = json::toJson(profileIdentifier(encryptionX963));
    card["displayName"] = json::toJson(name);
    card["deviceLabel"] = kDeviceLabel;
    card["signingPublicJwk"] = publicJWK(signingKey.publicKey().x963Representation());
    card["encryptionPublicJwk"] = publicJWK(encryptionX963);
    card["createdAt"] = json::toJson(keys.profileCreatedAt());

    // The signature covers exactly the members set above; a member added or changed after this
    // line would leave a card whose self-signature no longer verifies in checkImported.
    const QByteArray signature = signingKey.signDer(canonicalJSON(card));
    const QByteArray encoded = encoding::base64(signature);
    card["selfSignature"] = json::view(encoded);
    return card;
}

QByteArray readFile(FileSystem &files, const QString &path)
{
    // Checked first so an oversized file is refused without reading it.
    if (files.size(path) > kMaxFileSize)
        invalidCard();
    QByteArray bytes = files.readAll(path);
    // It may have grown since.
    if (bytes.size() > kMaxFileSize)
        invalidCard();
    return bytes;
}

boost::json::object checkImported(const boost::json::value &parsed)
{
    const auto *object = parsed.if_object();
    // Only a non-object is reported as invalidSchema; every later refusal in this function is
    // invalidRecipientCard.
    if (!object)
        throw KSDError(KSDError::Code::invalidSchema);
    if (nestedDeeperThan(parsed, kMaxNestingLevels))
        invalidCard();

    const auto *schema = textMember(*object, "schema");
    if (!schema || *schema != kProfileSchema)
        invalidCard();
    const auto *profileId = textMember(*object, "profileId");
    if (!profileId || !isPlainFileName(json::toQString(*profileId)))
        invalidCard();
    if (!textMember(*object, "displayName"))
        invalidCard();

    // A copy, so erasing "selfSignature" from it leaves the returned card with every member.
    boost::json::object content = *object;
    const auto *selfSignature = textMember(*object, "selfSignature");
    if (!selfSignature)
        invalidCard();
    content.erase("selfSignature");
    const auto signature =
        encoding::decodeBase64(QByteArrayView(selfSignature->data(), qsizetype(selfSignature->size())));
    if (!signature)
        invalidCard();
    const auto *signingJwk = object->if_contains("signingPublicJwk");
    if (!signingJwk || !signingJwk->is_object())
        invalidCard();
    const auto *encryptionJwk = object->if_contains("encryptionPublicJwk");
    if (!encryptionJwk || !encryptionJwk->is_object())
        invalidCard();

    const QByteArray encryptionX963 = x963FromJWK(encryptionJwk->get_object());
    const auto signingKey = crypto::P256PublicKey::fromX963Representation(x963FromJWK(signingJwk->get_object()));
    // A non-DER signature throws the library's error here, before any verification is attempted.
    crypto::checkEcdsaDerSignature(*signature);

    if (!verifyCanonicalSignature(signingKey, *signature, content))
        invalidCard();
    // A card names its owner by the identifier of its own encryption key;
    // one that carries another identifier would replace that person's stored
    // card, so it is refused.
    if (json::toQString(*profileId) != profileIdentifier(encryptionX963))
        invalidCard();
    return *object;
}

} // namespace holm::ksd::card

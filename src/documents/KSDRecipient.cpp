/*
 * Reads a stored recipient card into the fields the pages list, and hashes a recipient for Qt
 * containers. fromCardFile parses the file under the card size limit and the shared read options,
 * and refuses anything that is not an object or nests too deep. It takes the key suffix from the
 * encryption key, and every failure becomes an empty optional rather than an error.
 */
#include "KSDRecipient.h"

#include "KSDCanonical.h"
#include "KSDKeys.h"
#include "KSDRecipientCard.h"

#include "files/FileSystem.h"
#include "json/Json.h"

#include <QHashFunctions>

namespace holm {

std::optional<KSDRecipient> KSDRecipient::fromCardFile(FileSystem &files, const QString &path)
{
    boost::json::value parsed;
    try {
        // readFile throws for an oversized card and parse throws for bad JSON; both land in the
        // catch below, so a caller sees only none.
        json::moveInto(parsed, json::parse(ksd::card::readFile(files, path), {}, ksd::kReadOptions));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const auto *card = parsed.if_object();
    if (!card || ksd::nestedDeeperThan(parsed, ksd::kMaxNestingLevels))
        return std::nullopt;
    const auto *profileId = card->if_contains("profileId");
    const auto *displayName = card->if_contains("displayName");
    const auto *jwk = card->if_contains("encryptionPublicJwk");
    if (!profileId || !profileId->is_string() || !displayName || !displayName->is_string() || !jwk
        || !jwk->is_object())
        return std::nullopt;

    KSDRecipient recipient;
    recipient.id = json::toQString(profileId->get_string());
    recipient.displayName = json::toQString(displayName->get_string());
    const auto *deviceLabel = card->if_contains("deviceLabel");
    // A missing or non-text "deviceLabel" does not refuse the card; it gets a fixed default label
    // instead.
    recipient.deviceLabel = deviceLabel && deviceLabel->is_string() ? json::toQString(deviceLabel->get_string())
                                                                     : QStringLiteral("Kestrune 기기");
    // The suffix hashes the key's text as written: a key holding a number
    // no writer can write (infinity) leaves this card out, and only it.
    try {
        recipient.keySuffix = ksd::keySuffix(jwk->get_object());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return recipient;
}

size_t qHash(const KSDRecipient &recipient, size_t seed)
{
    // Hashes the same four fields that the defaulted operator== compares, so equal recipients hash
    // equally.
    return qHashMulti(seed, recipient.id, recipient.displayName, recipient.deviceLabel, recipient.keySuffix);
}

} // namespace holm

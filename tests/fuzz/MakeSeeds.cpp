// Writes the seed corpora of the fuzz targets into <folder>/<target>/: a few
// small valid inputs of each kind and near-valid variants of them. Documents,
// cards and decisions are signed with the fixed keys of FuzzSupport so the
// targets verify them. Run by hand when a format changes:
//   build-test/tests/fuzz/holm_fuzz_seeds tests/data/fuzz
// Inputs the fuzzer found are added to the folders by hand and kept.

#include "FuzzSupport.h"

#include "KSDCanonical.h"
#include "KSDEnvelope.h"
#include "KSDRecipientCard.h"
#include "encoding/Encoding.h"
#include "files/FileSystem.h"
#include "referral/ReferralService.h"
#include "vault/VaultStoreCodec.h"
#include "json/Json.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

using namespace holm;

namespace {

// The corpus root, set once by main before any seed is written; each target gets its own subfolder
// under it.
QString g_root;

// Creates the target's folder on every call (mkpath also succeeds when it exists) and overwrites
// any file of the same name. Aborts through finding() if the open fails or fewer bytes are written
// than given.
void seed(const char *target, const char *name, const QByteArray &bytes)
{
    const QString folder = g_root + QLatin1Char('/') + QString::fromLatin1(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QString::fromLatin1(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::finding("cannot write a seed");
}

QByteArray pretty(const boost::json::value &value)
{
    return json::writePrettySorted(value);
}

// Takes the text by value, so the caller's bytes stay unchanged, and replaces every occurrence.
// When from is absent the result equals the input, and the variant seed is then just a copy of the
// original.
QByteArray withReplaced(QByteArray text, const char *from, const char *to)
{
    return text.replace(from, to);
}

void jsonSeeds()
{
    seed("json", "empty-object.json", "{}");
    // Number edge cases: negative zero as an integer and as a float, a tiny and a large exponent,
    // the int64 maximum and minimum, and the uint64 maximum, which only fits unsigned.
    seed("json", "scalars.json",
        R"([true,false,null,0,-0,-0.0,1.5e-7,1e21,9223372036854775807,18446744073709551615,-9223372036854775808,787654321.123456])");
    // Covers an escaped slash, control-character escapes, a surrogate pair, non-ASCII UTF-8 and an
    // empty key.
    seed("json", "strings.json", "{\"a\\/b\":\"tab\\t nl\\n \\u0001 \\\"q\\\" \\\\ \\ud83d\\ude00 한국어\",\"\":[]}");
    seed("json", "nested.json", R"({"z":{"y":[{"x":[[[]]]},{}]},"a":[1,[2,[3,{"k":"v"}]]]})");
    seed("json", "trailing-comma.json", R"({"a":1,})");
    seed("json", "comment.json", "[1] // note");
    // \xC3 opens a two-byte UTF-8 sequence, but \x28 is not a continuation byte, so the string is
    // invalid UTF-8.
    seed("json", "bad-utf8.json", "[\"\xC3\x28\"]");
    seed("json", "lone-surrogate.json", R"(["\ud800"])");
    seed("json", "huge-exponent.json", "[1e400,-1e400]");
}

void encodingSeeds()
{
    seed("encoding", "base64.txt", "QUJDRA==");
    seed("encoding", "base64-one-pad.txt", "QUI=");
    seed("encoding", "base64url.txt", "_-8_-w");
    seed("encoding", "hex.txt", "00ffDEADbeef");
    seed("encoding", "odd-hex.txt", "abc");
    seed("encoding", "short-pad.txt", "QQ=");
    seed("encoding", "space.txt", " QQ==");
    // The explicit length keeps the leading NUL byte; without it QByteArray would stop at the
    // first \x00 and the seed would be empty.
    seed("encoding", "binary.bin", QByteArray("\x00\xff\x10=\x80", 5));
}

// Removes any old selfSignature first, so the signature covers every other member, and stores the
// DER signature as standard base64. escapedSlash signs the canonical form that writes slashes
// escaped.
QByteArray signedCard(boost::json::object card, const crypto::P256PrivateKey &key, bool escapedSlash = false)
{
    card.erase("selfSignature");
    const QByteArray text = escapedSlash ? ksd::canonicalJSONEscapedSlash(card) : ksd::canonicalJSON(card);
    const QByteArray signature = encoding::base64(key.signDer(text));
    card["selfSignature"] = json::view(signature);
    return pretty(card);
}

void cardSeeds(fuzz::Installation &own, fuzz::Installation &other)
{
    const boost::json::object ownCard = ksd::card::makeOwn(*own.keys, own.workspace.computerName());
    const boost::json::object otherCard = ksd::card::makeOwn(*other.keys, other.workspace.computerName());
    seed("card_import", "own.kscrd", pretty(ownCard));
    seed("card_import", "other.kscrd", pretty(otherCard));

    boost::json::object extra = otherCard;
    // The slash in note makes the escaped and plain canonical forms differ, so the two seeds below
    // carry different signatures over the same members.
    extra["note"] = "a/b";
    extra["createdAt"] = 1.5;
    seed("card_import", "extra-members.kscrd", signedCard(extra, other.keys->loadOrCreateSigningKey()));
    seed("card_import", "escaped-slash-signature.kscrd", signedCard(extra, other.keys->loadOrCreateSigningKey(), true));

    boost::json::object foreignId = otherCard;
    // Re-signed with the other installation's key, so the self-signature verifies and only the
    // profile id, copied from the own card, is wrong.
    foreignId["profileId"] = ownCard.at("profileId");
    seed("card_import", "foreign-profile-id.kscrd", signedCard(foreignId, other.keys->loadOrCreateSigningKey()));
    // The schema is changed in the pretty text after signing, so this card also no longer matches
    // its selfSignature.
    seed("card_import", "wrong-schema.kscrd",
        withReplaced(pretty(otherCard), "offline-recipient-profile.v1", "offline-recipient-profile.v2"));
    seed("card_import", "not-an-object.kscrd", "[]");
}

// Follows the same pattern as signedCard but for the envelope's signature member, signed with the
// issuer's signing key.
QByteArray signEnvelope(boost::json::object envelope, fuzz::Installation &issuer)
{
    envelope.erase("signature");
    const QByteArray signature
        = encoding::base64(issuer.keys->loadOrCreateSigningKey().signDer(ksd::canonicalJSON(envelope)));
    envelope["signature"] = json::view(signature);
    return pretty(envelope);
}

// Seals a short note from issuer to recipient through the real file system in a temporary folder,
// then reads the sealed file back. The folder and both files are removed when the function
// returns.
QByteArray issue(fuzz::Installation &issuer, fuzz::Installation &recipient, bool designated,
    std::optional<IssuanceLocation> location)
{
    const boost::json::object recipientCard = ksd::card::makeOwn(*recipient.keys, recipient.workspace.computerName());
    // The sealing reads its source from a file and writes into a staged one.
    QTemporaryDir folder;
    FileSystem &files = FileSystem::real();
    const QString sourcePath = folder.filePath(QStringLiteral("note.txt"));
    const QString sealedPath = folder.filePath(QStringLiteral("note.ksd"));
    files.writeAtomic(sourcePath, QByteArrayLiteral("A short note, sealed for the fuzz corpus.\n"));
    ksd::envelope::SealInputs in;
    in.source = ksd::envelope::readSource(files.openForReading(sourcePath), qint64(268435456));
    in.sourceName = QStringLiteral("note.txt");
    in.documentId = QStringLiteral("hcksd_00112233445566778899aabbccddeeff");
    in.issuedAt = QStringLiteral("2026-03-04T05:06:07Z");
    in.designated = designated;
    in.senderCard = ksd::card::makeOwn(*issuer.keys, issuer.workspace.computerName());
    in.encryptionKey = issuer.keys->loadOrCreateEncryptionKey();
    in.recipientKey = recipient.keys->loadOrCreateEncryptionKey().publicKey();
    // The recipient is named by the profile id and encryption JWK of its own card, so passing the
    // same installation as issuer and recipient gives a self-addressed document.
    in.recipientProfileId = json::toQString(recipientCard.at("profileId").as_string());
    in.recipientEncryptionJwk = recipientCard.at("encryptionPublicJwk").as_object();
    in.location = location;
    // in is moved into seal inside the staged write, so it must not be used after this line.
    files.writeStaged(sealedPath, [&](StagedFile &sealed) { ksd::envelope::seal(std::move(in), *issuer.keys, sealed); });
    return files.readAll(sealedPath);
}

void envelopeSeeds(fuzz::Installation &own, fuzz::Installation &other)
{
    IssuanceLocation location;
    location.latitude = 37.5665;
    location.longitude = 126.978;
    location.horizontalAccuracy = 35;
    location.capturedAt = QStringLiteral("2026-03-04T05:06:00Z");
    location.localityLabel = QStringLiteral("서울");

    // Four valid documents: self-addressed general and designated, and two from the other
    // installation to own, one with a location and one designated.
    const QByteArray own2own = issue(own, own, false, std::nullopt);
    seed("envelope_verify", "self-general.ksd", own2own);
    seed("envelope_verify", "self-designated.ksd", issue(own, own, true, std::nullopt));
    const QByteArray received = issue(other, own, false, location);
    seed("envelope_verify", "received-with-location.ksd", received);
    seed("envelope_verify", "received-designated.ksd", issue(other, own, true, std::nullopt));

    // Removes the binding and re-signs with the issuer's key, so the signature holds and only the
    // missing binding differs.
    boost::json::object unbound = json::parse(received).as_object();
    unbound.erase("invisibleLayerBinding");
    seed("envelope_verify", "received-unbound.ksd", signEnvelope(unbound, other));
    // Sealed for the other installation, so the fuzzed installation is not its recipient.
    seed("envelope_verify", "for-another.ksd", issue(own, other, false, std::nullopt));
    // Changes the last character of the document id without re-signing, so the signature no longer
    // covers the text.
    seed("envelope_verify", "tampered-document-id.ksd",
        withReplaced(own2own, "hcksd_00112233445566778899aabbccddeeff", "hcksd_00112233445566778899aabbccddeef0"));
    boost::json::object unsigned_ = json::parse(received).as_object();
    unsigned_.erase("signature");
    seed("envelope_verify", "unsigned.ksd", pretty(unsigned_));
}

// Binding fields shared by the vault seeds. The hash and tag fields are literal hex texts and are
// not computed from any record's bytes.
InvisibleLayerBinding binding()
{
    InvisibleLayerBinding b;
    b.schema = QStringLiteral("kestrune.general.five-layer-authenticity-binding.v1");
    b.layerCount = 5;
    b.layerState = QStringLiteral("BOUND");
    b.layerIDs = { QStringLiteral("identity-layer"), QStringLiteral("device-context-layer"),
        QStringLiteral("policy-decision-layer"), QStringLiteral("file-integrity-layer"),
        QStringLiteral("approval-viewer-session-layer") };
    b.contentSHA256 = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    b.encryptedObjectSHA256 = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    b.approvalRequired = true;
    b.authenticationTag = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    return b;
}

void vaultSeeds()
{
    const QUuid first(QStringLiteral("6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B"));
    const QUuid second(QStringLiteral("0A0B0C0D-1111-4222-8333-444455556666"));

    // full fills in the path, a bookmark with an embedded NUL (which QByteArrayLiteral keeps) and
    // a binding; plain leaves those unset.
    ProtectedFileRecord full;
    full.id = first;
    full.originalName = QStringLiteral("report.pdf");
    full.protectedName = vaultstore::uuidText(first) + QStringLiteral(".ksvf");
    full.createdAt = 694224000.125;
    full.byteCount = 1234;
    full.originalPath = QStringLiteral("/home/user/Docs/report.pdf");
    full.sourceBookmark = QByteArrayLiteral("book\0mark");
    full.invisibleLayerBinding = binding();
    ProtectedFileRecord plain;
    plain.id = second;
    plain.originalName = QStringLiteral("보고서 \"초안\".txt");
    plain.protectedName = vaultstore::uuidText(second) + QStringLiteral(".ksvf");
    plain.createdAt = 694224001;
    const QByteArray inventory = vaultstore::encodeInventory({ full, plain });
    seed("vault_inventory", "two-records.json", inventory);
    seed("vault_inventory", "empty.json", vaultstore::encodeInventory({}));
    // Each variant edits the encoded text. The byte count becomes a JSON string and the name key
    // is renamed. 694224001 is written as 6.94224001e8, the same value in exponent form.
    seed("vault_inventory", "byte-count-as-text.json", withReplaced(inventory, "1234", "\"1234\""));
    seed("vault_inventory", "missing-name.json", withReplaced(inventory, "\"originalName\"", "\"otherName\""));
    seed("vault_inventory", "date-fraction-exponent.json", withReplaced(inventory, "694224001", "6.94224001e8"));

    CloakedFileRecord sealed;
    sealed.id = first;
    sealed.path = QStringLiteral("/home/user/.local/share/Holmcrest/Vault/") + vaultstore::uuidText(first)
        + QStringLiteral(".kscl");
    sealed.name = QStringLiteral("diary.txt");
    sealed.createdAt = 694224000.5;
    sealed.alias = QStringLiteral("Diary");
    sealed.originalPath = QStringLiteral("/home/user/diary.txt");
    sealed.securityBookmark = QByteArrayLiteral("\x01\x02\x03");
    sealed.encryptedName = vaultstore::uuidText(first) + QStringLiteral(".kscl");
    sealed.byteCount = 77;
    sealed.invisibleLayerBinding = binding();
    CloakedFileRecord legacy;
    legacy.id = second;
    legacy.path = QStringLiteral("/home/user/.secret.txt");
    legacy.name = QStringLiteral("secret.txt");
    legacy.createdAt = 1;
    const QByteArray cloaked = vaultstore::encodeCloakedRecords({ sealed, legacy });
    seed("vault_cloaked", "sealed-and-legacy.json", cloaked);
    seed("vault_cloaked", "empty.json", vaultstore::encodeCloakedRecords({}));
    // 77 becomes the fractional 77.5, and the next variant puts a non-hex G into the second
    // identifier.
    seed("vault_cloaked", "byte-count-fraction.json", withReplaced(cloaked, "77", "77.5"));
    seed("vault_cloaked", "bad-identifier.json", withReplaced(cloaked, "0A0B0C0D-1111", "0A0B0C0D-111G"));

    // The balances are consistent: earning 5000 leads to 5020, and spending 10 then leaves 5010,
    // the value that the bool variant replaces.
    PointLedgerEntry reward;
    reward.id = QUuid(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
    reward.committedAt = 694224100.75;
    reward.action = QStringLiteral("REFERRAL_REWARD_CONFIRMED");
    reward.earnedPoints = 5000;
    reward.balance = 5020;
    PointLedgerEntry spend;
    spend.id = first;
    spend.committedAt = 694224200;
    spend.action = QStringLiteral("FILE_PROTECT");
    spend.spentPoints = 10;
    spend.balance = 5010;
    const QByteArray ledger = vaultstore::encodePointLedger({ reward, spend });
    seed("vault_ledger", "two-entries.json", ledger);
    seed("vault_ledger", "empty.json", vaultstore::encodePointLedger({}));
    seed("vault_ledger", "balance-as-bool.json", withReplaced(ledger, "5010", "true"));
    seed("vault_ledger", "not-an-array.json", "{\"balance\" : 1}");
}

void wireSeeds()
{
    // Hand-written reply bodies of the server records. The variants add an error body, a
    // fractional device count and a non-JSON page.
    seed("wire_records", "challenge.json", R"({"challengeId":"c-1","challengeTag":"T8"})");
    seed("wire_records", "verify.json", R"({"sessionToken":"st_abc"})");
    seed("wire_records", "account.json", R"({"ok":true,"accountId":"a1","email":"a@b.example","customerId":null})");
    seed("wire_records", "devices.json", R"({"boundDeviceCount":2})");
    seed("wire_records", "pair-create.json",
        R"({"pairingId":"p1","pairingUrl":"https:\/\/mfa.example\/p\/1","pcToken":"t","expiresAt":"2026-01-01T00:00:00Z"})");
    seed("wire_records", "pair-status.json", R"({"status":"PENDING","verificationCode":"123456"})");
    seed("wire_records", "approval-create.json",
        R"({"approvalId":"a","approvalUrl":"u","approvalAppUrl":"x","pcToken":"t","expiresAt":"e"})");
    seed("wire_records", "approval-status.json", R"({"status":"APPROVED"})");
    seed("wire_records", "server-error.json", R"({"error":"RATE_LIMITED"})");
    seed("wire_records", "devices-fraction.json", R"({"boundDeviceCount":1.5})");
    seed("wire_records", "not-json.txt", "<html>502</html>");
}

// Signs the canonical JSON of the decision with the fixed authority key before the signature
// member is added, encoding it as base64url. The decision is then wrapped in a confirmed reply.
// Passing sign as false leaves the signature out.
QByteArray decisionReply(boost::json::object decision, bool sign = true)
{
    if (sign) {
        const QByteArray signature = encoding::base64Url(fuzz::authoritySign(ReferralService::canonicalJSON(decision)));
        decision["signature"] = json::view(signature);
    }
    boost::json::object reply;
    reply["ok"] = true;
    reply["status"] = "CONFIRMED";
    reply["decision"] = std::move(decision);
    return json::writeCompact(reply);
}

void referralSeeds()
{
    // The claim and wallet ids match the fuzzed installation, whose defaults hold walletId(), so
    // the signed decisions name that installation's own wallet.
    const QByteArray claim = fuzz::claimId().toUtf8();
    const QByteArray wallet = fuzz::walletId().toUtf8();
    boost::json::object decision;
    decision["schema"] = "kestrune.holmcrest.referral-authority-decision.v1";
    decision["claimId"] = json::view(claim);
    decision["walletId"] = json::view(wallet);
    decision["status"] = "CONFIRMED";
    decision["rewardPoints"] = 5000;
    decision["decisionId"] = "hcdec_0001";
    seed("referral_decision", "confirmed.json", decisionReply(decision));

    boost::json::object extra = decision;
    extra["issuedAt"] = "2026-01-01T00:00:00Z";
    extra["note"] = "a/b";
    // 5000.0 is the same amount as the integer 5000, but written as a JSON double.
    extra["rewardPoints"] = 5000.0;
    seed("referral_decision", "confirmed-extra-members.json", decisionReply(extra));

    boost::json::object otherClaim = decision;
    // Validly signed, but for a claim other than claimId().
    otherClaim["claimId"] = "hcref_ffffffffffffffffffffffffffffffff";
    seed("referral_decision", "other-claim.json", decisionReply(otherClaim));
    seed("referral_decision", "unsigned.json", decisionReply(decision, false));
    seed("referral_decision", "pending.json", R"({"ok":true,"status":"PENDING"})");
    seed("referral_decision", "confirmed-without-decision.json", R"({"ok":true,"status":"CONFIRMED"})");
}

// QBuffer writes straight into bytes, and a failed encode aborts through finding().
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        fuzz::finding("cannot write a PNG seed");
    return bytes;
}

void imageSeeds()
{
    QImage rgb(1, 1, QImage::Format_RGB32);
    rgb.fill(Qt::red);
    const QByteArray small = png(rgb);
    seed("image_preflight", "rgb-1x1.png", small);
    QImage argb(3, 2, QImage::Format_ARGB32);
    argb.fill(QColor(10, 20, 30, 128));
    seed("image_preflight", "argb-3x2.png", png(argb));
    QImage gray(4, 4, QImage::Format_Grayscale8);
    gray.fill(200);
    seed("image_preflight", "gray-4x4.png", png(gray));
    QImage indexed(4, 4, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    indexed.fill(1);
    seed("image_preflight", "indexed-4x4.png", png(indexed));
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk (4 bytes length, 4 type, 13
    // data, 4 CRC), so 33 bytes end just after the header chunk.
    seed("image_preflight", "truncated.png", small.left(33));
    QByteArray badCrc = small;
    // Byte 29 is the first byte of the IHDR CRC (8 + 4 + 4 + 13). Any nonzero XOR changes it, so
    // the CRC no longer matches.
    badCrc[29] = char(badCrc[29] ^ 0x5a);
    seed("image_preflight", "bad-header-crc.png", badCrc);
    // Ten bytes that start with a GIF signature; the explicit length keeps the embedded NUL bytes.
    seed("image_preflight", "not-png.gif", QByteArray("GIF89a\x01\x00\x01\x00", 10));
    // Texts (plain, compressed, international) and a colour profile around
    // the picture: the chunks the decoder is never handed.
    QImage described(2, 2, QImage::Format_ARGB32);
    described.fill(QColor(200, 10, 10, 200));
    described.setText(QStringLiteral("Title"), QStringLiteral("envelope"));
    described.setText(QStringLiteral("Comment"), QString(300, QLatin1Char('c')));
    described.setText(QStringLiteral("Author"), QStringLiteral("발신기관"));
    described.setColorSpace(QColorSpace(QColorSpace::SRgb));
    seed("image_preflight", "text-and-profile.png", png(described));
}

} // namespace

// The application is created before any Qt object is made. A wrong argument count returns 2, while
// any later failure aborts through finding().
int main(int argc, char **argv)
{
    fuzz::ensureApplication();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    fuzz::Installation &own = fuzz::installation();
    // A second installation with its own fixed keys, acting as the other issuer or recipient; own
    // is the shared one that the targets use.
    fuzz::Installation other(false);

    jsonSeeds();
    encodingSeeds();
    cardSeeds(own, other);
    envelopeSeeds(own, other);
    vaultSeeds();
    wireSeeds();
    referralSeeds();
    imageSeeds();
    return 0;
}

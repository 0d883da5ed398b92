/*
 * Scripted location and geocoder sources, a Party that drives one installation's
 * KSDDocumentService, generators of sample document bytes, and helpers that edit, re-sign and
 * re-encrypt cards and envelopes for the document tests. The location fake answers through queued
 * invocations, so an answer arrives only after the requesting call returns and the event loop
 * processes events. A Party pre-answers the installation's open and save dialogs before each
 * service action, so the service finds the wanted paths when it asks. The surgery helpers are
 * meant to be chained: resealPayload rewrites the crypto block and binding, and signEnvelope comes
 * last because the signature covers the whole envelope.
 */
#include "DocumentsTestSupport.h"

#include "KSDCanonical.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

// Qt PDF 6.4 leaves a few hundred bytes of its loader behind whenever a
// document fails to load (not a PDF, locked, no pages); the failure rows
// load such documents on purpose.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer reads this text as suppression rules, one "leak:" pattern per line, matched
    // here against the library name.
    return "leak:libQt6Pdf.so\n";
}

namespace holm::test {

void FakeLocationProvider::requestWhenInUseAuthorization()
{
    // Counted on every call, even when no answer is scripted, so tests can check whether the
    // question was asked at all.
    ++authorizationRequests;
    // With no scripted answer nothing is emitted; the request stays open until the test calls
    // answerAuthorization itself.
    if (!authorizationAnswer)
        return;
    // Copied into the lambda so that changing authorizationAnswer before the event loop runs does
    // not alter the answer already queued.
    const LocationAuthorization answer = *authorizationAnswer;
    QMetaObject::invokeMethod(
        this, [this, answer] { answerAuthorization(answer); }, Qt::QueuedConnection);
}

void FakeLocationProvider::requestLocation()
{
    ++locationRequests;
    switch (fixAnswer) {
    case FixAnswer::deliver:
        // The lambda reads fix when the queued call runs, not now, so edits to fix made before the
        // loop runs are what gets delivered.
        QMetaObject::invokeMethod(
            this, [this] { deliver({fix}); }, Qt::QueuedConnection);
        break;
    case FixAnswer::fail:
        QMetaObject::invokeMethod(
            this, [this] { failNow(); }, Qt::QueuedConnection);
        break;
    // Nothing is queued; the test later calls deliver or failNow itself, or leaves the service to
    // its time limit.
    case FixAnswer::silent:
        break;
    }
}

void FakeLocationProvider::answerAuthorization(LocationAuthorization newStatus)
{
    // Status changes before the signal, so a slot that reads authorizationStatus() already sees
    // the new value.
    status = newStatus;
    Q_EMIT authorizationChanged(newStatus);
}

void FakeLocationProvider::grantWithFix(double latitude, double longitude, double accuracy)
{
    // Sets the status directly, so a later capture asks no question; authorizationAnswer is left
    // untouched.
    status = LocationAuthorization::AuthorizedWhenInUse;
    fixAnswer = FixAnswer::deliver;
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.horizontalAccuracy = accuracy;
    // A fixed UTC time with 890 ms; the location tests expect its text with the milliseconds
    // dropped.
    fix.timestamp = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
}

QCoro::Task<QList<GeocodedPlace>> FakeGeocoder::reverseGeocode(double, double, QString locale)
{
    // Counting and recording the locale come before the throw check, so failing calls are counted
    // too.
    ++calls;
    lastLocale = locale;
    // Thrown inside the coroutine, so the exception reaches whoever awaits the task.
    if (throws)
        throw std::runtime_error("geocoder down");
    co_return places;
}

KSDDocumentService::ApprovalHook CapturedApproval::hook()
{
    // Neither step is called here; both are kept so the test later decides to approve or deny. The
    // lambda holds this, so the CapturedApproval must still exist whenever the hook runs.
    return [this](const QString &s, KSDDocumentService::ApproveStep a, KSDDocumentService::DenyStep d) {
        ++calls;
        subject = s;
        approve = std::move(a);
        deny = std::move(d);
    };
}

Party::Party(const QString &computerName)
{
    inst.workspace.name = computerName;
    // location and geocoder are declared before service, so both members are already constructed
    // when handed to it, and service is destroyed before them.
    service = std::make_unique<KSDDocumentService>(inst.services(), location, geocoder);
}

QString Party::exportCard()
{
    const QString path = inst.path(QStringLiteral("my-card.kscrd"));
    inst.dialogs.answerSave(path);
    service->exportRecipientCard();
    // Compares the exact status text the service sets after a successful export.
    EXPECT_EQ(status(), QStringLiteral("Mac 수신 카드를 저장했습니다. 이 .kscrd 파일을 발행자에게 전달하세요."));
    return path;
}

void Party::importCard(const QString &cardPath)
{
    inst.dialogs.answerOpen(cardPath);
    service->importRecipientCard();
    // Only the ending is compared, so the start of the message may vary; the whole text is printed
    // on failure.
    EXPECT_TRUE(status().endsWith(QStringLiteral("의 수신 카드를 등록했습니다."))) << status().toStdString();
}

QString Party::writeFile(const QString &relative, const QByteArray &bytes)
{
    const QString path = inst.path(relative);
    // Qualified so the free helper is called rather than this member of the same name.
    test::writeFile(path, bytes);
    return path;
}

bool Party::issue(const QString &sourcePath, const QString &targetPath, bool designated,
                  KSDDocumentService::CommitStep commit)
{
    // Both dialogs are answered before either service step, since the source and target are asked
    // for during preparation or issuance.
    inst.dialogs.answerOpen(sourcePath);
    inst.dialogs.answerSave(targetPath);
    // When preparation reports nothing pending, issueKSD is not started and the caller gets false.
    if (!service->prepareIssuance(designated))
        return false;
    if (!commit) {
        // The default commit passes the target path and write step to the installation's staged
        // writer.
        commit = [this](const QString &to, const KSDDocumentService::WriteStep &write) { inst.files.writeStaged(to, write); };
    }
    run(service->issueKSD(std::move(commit)));
    return true;
}

void Party::verify(const QString &ksdPath)
{
    inst.dialogs.answerOpen(ksdPath);
    service->verifyReceivedKSD();
}

CapturedApproval Party::requestOpen(const QString &ksdPath)
{
    CapturedApproval captured;
    inst.dialogs.answerOpen(ksdPath);
    service->openReceivedKSD(captured.hook());
    return captured;
}

void Party::open(const QString &ksdPath)
{
    CapturedApproval captured = requestOpen(ksdPath);
    // approve is empty unless the hook was reached and stored one; in that case open does nothing
    // more.
    if (captured.approve)
        captured.approve();
}

crypto::P256PrivateKey Party::signingKey()
{
    // The raw private key stored under the key-store service with account "signing" in this
    // installation's keychain.
    return crypto::P256PrivateKey::fromRawRepresentation(
        inst.keychain.value(QString::fromLatin1(KSDKeyStore::kKeyService), QStringLiteral("signing")));
}

crypto::P256PrivateKey Party::encryptionKey()
{
    return crypto::P256PrivateKey::fromRawRepresentation(
        inst.keychain.value(QString::fromLatin1(KSDKeyStore::kKeyService), QStringLiteral("encryption")));
}

QString Party::profileId()
{
    // Read from the profile the service builds for itself; at and get_string throw if the member
    // is missing or not a string.
    return json::toQString(service->makeOwnRecipientProfile().at("profileId").get_string());
}

void exchangeCards(Party &a, Party &b)
{
    // a imports b's card first, then b imports a's, each through the dialog-driven export and
    // import above.
    a.importCard(b.exportCard());
    b.importCard(a.exportCard());
}

// ---------------------------------------------------------------------------
// Documents

QByteArray makePdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in this inner scope, so both finish writing the PDF into
        // bytes before it is returned.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // The first page exists once painting starts; newPage is only needed between pages.
            if (i > 0)
                writer.newPage();
            // Pages are labelled from 1, so pages == 3 gives "page 1" to "page 3".
            painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
        }
    }
    return bytes;
}

QByteArray makePng()
{
    // A 5-by-3 image of one colour, encoded as PNG into memory.
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

namespace {

// A PDF from numbered objects, with a cross-reference table that points at them.
QByteArray pdfFromObjects(const QList<QByteArray> &objects, const QByteArray &trailerExtra)
{
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is recorded before it is written; objects are numbered from 1,
        // so objects[0] becomes "1 0 obj".
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The subsection starts at 0 and counts objects.size() + 1 entries, because entry 0 is the
    // free-list head with generation 65535.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Size includes entry 0, so two objects give /Size 3. /Root always names object 1, so the
    // catalog must come first; trailerExtra goes just before ">>" and must end with a space.
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra
           + ">>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

QByteArray makeLockedPdf()
{
    // Standard security handler whose user password is not the empty one:
    // no reader opens it without a password.
    const QByteArray id = QByteArray(16, 'A').toHex();
    // Object 4 is the encryption dictionary named by /Encrypt 4 0 R; /O and /U are 32-byte filler
    // strings written in hex, and /ID holds two identical 16-byte identifiers, as the standard
    // handler derives keys from the first.
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                           "<< /Filter /Standard /V 1 /R 2 /O <" + QByteArray(32, '\x11').toHex() + "> /U <"
                               + QByteArray(32, '\x22').toHex() + "> /P -4 >>"},
                          "/Encrypt 4 0 R /ID [<" + id + "> <" + id + ">] ");
}

QByteArray makePagelessPdf()
{
    // A page tree with no kids and /Count 0; nothing is added to the trailer.
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, {});
}

// ---------------------------------------------------------------------------
// Surgery

boost::json::object parseObject(const QByteArray &bytes)
{
    // as_object throws if the parsed top-level value is not an object.
    return json::parse(bytes).as_object();
}

QByteArray writePretty(const boost::json::value &value)
{
    return json::writePrettySorted(value);
}

namespace {

QByteArray canonical(const boost::json::value &value, bool escapedSlash)
{
    return escapedSlash ? ksd::canonicalJSONEscapedSlash(value) : ksd::canonicalJSON(value);
}

boost::json::string jsonText(const QByteArray &bytes)
{
    // Built from the explicit length, so the QByteArray's contents are copied without relying on a
    // terminator.
    return boost::json::string(boost::json::string_view(bytes.constData(), size_t(bytes.size())));
}

QByteArray decodeMember(const boost::json::object &object, boost::json::string_view key)
{
    const auto &text = object.at(key).as_string();
    return *encoding::decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
}

QByteArray payloadKey(const boost::json::object &envelope, const crypto::P256PrivateKey &ownKey, bool asIssuer)
{
    const auto &cryptoBlock = envelope.at("crypto").as_object();
    // As issuer the peer is the recipient's key; as recipient it is the sender's. Either way both
    // sides reach the same shared secret.
    const auto &peerJwk =
        cryptoBlock.at(asIssuer ? "recipientEncryptionPublicJwk" : "senderEncryptionPublicJwk").as_object();
    const auto peer = crypto::P256PublicKey::fromX963Representation(ksd::x963FromJWK(peerJwk));
    const QByteArray documentId = QByteArray::fromStdString(std::string(envelope.at("documentId").as_string()));
    // HKDF-SHA256 over the ECDH secret, with the crypto block's salt and the document id as info,
    // yields a 32-byte AES-256 key.
    const WipedBytes key
        = crypto::hkdfSha256(ownKey.sharedSecret(peer), decodeMember(cryptoBlock, "saltBase64"), documentId, 32);
    return QByteArray(key.data(), qsizetype(key.size()));
}

} // namespace

void signCard(boost::json::object &card, const crypto::P256PrivateKey &key, bool escapedSlash)
{
    // The old signature is removed first, so the signature covers the card without any
    // selfSignature member.
    card.erase("selfSignature");
    card["selfSignature"] = jsonText(encoding::base64(key.signDer(canonical(card, escapedSlash))));
}

void signEnvelope(boost::json::object &envelope, const crypto::P256PrivateKey &key, bool escapedSlash)
{
    envelope.erase("signature");
    // Any edit made after this call breaks the signature, so envelope signing must be the last
    // step.
    envelope["signature"] = jsonText(encoding::base64(key.signDer(canonical(envelope, escapedSlash))));
}

void retagBinding(boost::json::object &envelope, bool escapedSlash)
{
    // The tag is an uppercase hex SHA-256 of the binding's canonical text without the tag, so
    // anyone can recompute it.
    auto &binding = objectAt(envelope, "invisibleLayerBinding");
    binding.erase("authenticationTag");
    binding["authenticationTag"] = jsonText(encoding::hexUpper(crypto::sha256(canonical(binding, escapedSlash))));
}

QByteArray decryptPayloadText(const boost::json::object &envelope, const crypto::P256PrivateKey &ownKey, bool asIssuer)
{
    const auto &cryptoBlock = envelope.at("crypto").as_object();
    // The IV, ciphertext and tag are kept separately in the crypto block and passed to AES-GCM as
    // such.
    return crypto::aesgcm::open(payloadKey(envelope, ownKey, asIssuer), decodeMember(cryptoBlock, "ivBase64"),
        decodeMember(cryptoBlock, "ciphertextBase64"), decodeMember(cryptoBlock, "tagBase64"));
}

boost::json::object decryptPayload(const boost::json::object &envelope, const crypto::P256PrivateKey &ownKey,
                                   bool asIssuer)
{
    return parseObject(decryptPayloadText(envelope, ownKey, asIssuer));
}

void resealPayload(boost::json::object &envelope, const QByteArray &plaintext, const crypto::P256PrivateKey &ownKey,
                   bool asIssuer)
{
    const QByteArray key = payloadKey(envelope, ownKey, asIssuer);
    // The key is derived again from the envelope's salt and keys, so only the nonce and ciphertext
    // change.
    const auto box = crypto::aesgcm::seal(key, plaintext);
    auto &cryptoBlock = objectAt(envelope, "crypto");
    cryptoBlock["ivBase64"] = jsonText(encoding::base64(box.nonce));
    cryptoBlock["ciphertextBase64"] = jsonText(encoding::base64(box.ciphertext));
    cryptoBlock["tagBase64"] = jsonText(encoding::base64(box.tag));
    // The binding is optional; when present, its digest covers the ciphertext followed by the tag.
    if (envelope.contains("invisibleLayerBinding")) {
        objectAt(envelope, "invisibleLayerBinding")["encryptedObjectSHA256"] =
            jsonText(encoding::hexUpper(crypto::sha256(box.ciphertext + box.tag)));
        // Retagged with the default canonical form, not the escaped-slash one.
        retagBinding(envelope);
    }
}

boost::json::object &objectAt(boost::json::object &object, boost::json::string_view key)
{
    // Returns a reference so callers edit the nested object in place; throws if the key is missing
    // or not an object.
    return object.at(key).as_object();
}

} // namespace holm::test

#pragma once

#include "TestSupport.h"

#include "KSDDocumentService.h"

#include "crypto/Crypto.h"
#include "location/Geocoder.h"
#include "location/LocationProvider.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <boost/json/object.hpp>

#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace holm::test {

// A location source driven by the test. Requests are answered from the
// event loop (never inside the call), as the real provider does.
class FakeLocationProvider final : public LocationProvider {
    Q_OBJECT
public:
    enum class FixAnswer { deliver, fail, silent };

    LocationAuthorization status = LocationAuthorization::Denied;
    // The answer to a permission request; none leaves the question open.
    std::optional<LocationAuthorization> authorizationAnswer;
    FixAnswer fixAnswer = FixAnswer::deliver;
    LocationFix fix;
    int authorizationRequests = 0;
    int locationRequests = 0;

    LocationAuthorization authorizationStatus() const override { return status; }
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;

    // Answers given by the test at a moment of its choice.
    void answerAuthorization(LocationAuthorization newStatus);
    void deliver(const QList<LocationFix> &fixes) { Q_EMIT locationsUpdated(fixes); }
    void failNow() { Q_EMIT failed(QStringLiteral("no fix")); }

    // Grants access and delivers a good fix on request.
    void grantWithFix(double latitude, double longitude, double accuracy);
};

class FakeGeocoder final : public Geocoder {
public:
    QList<GeocodedPlace> places;
    bool throws = false;
    int calls = 0;
    QString lastLocale;

    QCoro::Task<QList<GeocodedPlace>> reverseGeocode(double latitude, double longitude, QString locale) override;
};

// What an approval hook was handed.
struct CapturedApproval {
    int calls = 0;
    QString subject;
    KSDDocumentService::ApproveStep approve;
    KSDDocumentService::DenyStep deny;
    KSDDocumentService::ApprovalHook hook();
};

// One installation with its document service.
struct Party {
    explicit Party(const QString &computerName);

    Installation inst;
    FakeLocationProvider location;
    FakeGeocoder geocoder;
    std::unique_ptr<KSDDocumentService> service;

    KSDDocumentService &ksd() { return *service; }
    QString status() const { return service->statusMessage().value_or(QStringLiteral("<none>")); }

    // Exports this installation's card into its folder; returns the path.
    QString exportCard();
    // Imports a card file and expects success.
    void importCard(const QString &cardPath);
    // Writes a file below the installation's folder; returns its path.
    QString writeFile(const QString &relative, const QByteArray &bytes);

    // Prepares (panels answered with source and target) and issues for the
    // selected recipient; returns whether preparation reported a pending
    // issuance. The default commit step writes the bytes to the target.
    bool issue(const QString &sourcePath, const QString &targetPath, bool designated,
               KSDDocumentService::CommitStep commit = {});
    // The judge action on a file.
    void verify(const QString &ksdPath);
    // The safe-view action: verifies and hands over the steps.
    CapturedApproval requestOpen(const QString &ksdPath);
    // requestOpen followed by the approval.
    void open(const QString &ksdPath);

    crypto::P256PrivateKey signingKey();
    crypto::P256PrivateKey encryptionKey();
    QString profileId();
};

// Both installations import each other's card; each then has the other selected.
void exchangeCards(Party &a, Party &b);

// Documents of each kind, generated here.
QByteArray makePdf(int pages);
QByteArray makePng();
QByteArray makeLockedPdf();
QByteArray makePagelessPdf();

// Envelope and card surgery for the tamper tests.
boost::json::object parseObject(const QByteArray &bytes);
QByteArray writePretty(const boost::json::value &value);
// (Re)signs a card or an envelope over its canonical text (or the
// escaped-slash variant).
void signCard(boost::json::object &card, const crypto::P256PrivateKey &key, bool escapedSlash = false);
void signEnvelope(boost::json::object &envelope, const crypto::P256PrivateKey &key, bool escapedSlash = false);
// Recomputes the binding's tag (over the escaped-slash text when asked).
void retagBinding(boost::json::object &envelope, bool escapedSlash = false);

// The payload's text of an envelope, decrypted with the given installation's
// key (as issuer or recipient).
QByteArray decryptPayloadText(const boost::json::object &envelope, const crypto::P256PrivateKey &ownKey, bool asIssuer);
// The payload of an envelope, decrypted with the given installation's key
// (as issuer or recipient) and parsed.
boost::json::object decryptPayload(const boost::json::object &envelope, const crypto::P256PrivateKey &ownKey,
                                   bool asIssuer);
// Replaces the payload: encrypts it anew under the same key agreement with a
// fresh nonce, updates the crypto block and the binding's encrypted-object
// digest and tag. The envelope still needs signing.
void resealPayload(boost::json::object &envelope, const QByteArray &plaintext, const crypto::P256PrivateKey &ownKey,
                   bool asIssuer);

boost::json::object &objectAt(boost::json::object &object, boost::json::string_view key);

} // namespace holm::test

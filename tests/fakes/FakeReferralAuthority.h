#pragma once

#include "HttpWire.h"

#include <QByteArray>
#include <QHash>
#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <boost/json.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHttpServerResponder;

namespace holm::test {

class FakeReferralSigningKey;

// The referral authority on 127.0.0.1: "register" and "claims" under the
// path "/v1/referrals". It keeps the registered codes and the claims it has
// seen, records every request, and answers as the test tells it: a queued
// answer first, otherwise by its own rules (unknown code, own code, a second
// claim refused; a claim with a completed first use confirmed with a signed
// decision when it has a signing key, otherwise pending).
class FakeReferralAuthority : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString path;  // "register" or "claims"
        QByteArray contentType;
        QByteArray acceptEncoding;
        QByteArray body;
        boost::json::object object;  // empty when the body is not a JSON object
        quint16 clientPort = 0; // tells the client's connections apart
        int connection = 0; // the fake's connection it came on, numbered from 1
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        bool stall = false;  // never answer
        QList<QPair<QByteArray, QByteArray>> headers;  // sent besides Content-Type and Content-Length
        // When set, these exact bytes are the whole reply (status line to
        // last byte, see HttpWire.h), and the connection closes after them
        // unless keepConnection says that their framing ends with them.
        QByteArray wire;
        bool keepConnection = false;
        // When set, the request is read and the connection dropped this
        // way, without a byte of reply.
        std::optional<wire::Drop> drop = std::nullopt;
    };

    // Gets the parsed request body, returns what to send.
    using Answer = std::function<Reply(const boost::json::object &request)>;

    explicit FakeReferralAuthority(QObject *parent = nullptr);
    ~FakeReferralAuthority() override;

    // "http://127.0.0.1:<port>/v1/referrals"
    QUrl baseUrl() const;

    // Queues an answer for the next request on that path.
    void answerRegister(Answer answer) { m_registerAnswers.push_back(std::move(answer)); }
    void answerClaims(Answer answer) { m_claimsAnswers.push_back(std::move(answer)); }
    void answerRegister(Reply reply);
    void answerClaims(Reply reply);
    // Every claims request gets this reply, before any queued answer, until
    // called again with none: the same reply for each request of a table.
    void answerEveryClaim(std::optional<Reply> reply) { m_everyClaim = std::move(reply); }

    // Signs the decisions of the default rules; without a key they only say pending.
    void setSigningKey(const FakeReferralSigningKey *key) { m_signingKey = key; }
    // Registers a friend's code, as another installation would.
    void registerCode(const QString &code, const QString &walletId) { m_registeredCodes.insert(code, walletId); }

    // Connections are kept open after each reply until they stay idle this long.
    wire::IdleClose idleClose;

    QList<Request> requests;
    QList<Request> requestsTo(const QString &path) const;
    QHash<QString, QString> registeredCodes() const { return m_registeredCodes; }
    int stalledCount() const { return int(m_stalled.size()); }

    // --- replies ---
    static Reply jsonReply(int status, const boost::json::value &body);
    static Reply pending();                                   // 200 {"ok":true,"status":"PENDING"}
    static Reply okWithoutStatus();                           // 200 {"ok":true}
    static Reply refused(int status, const QString &error);   // {"ok":false,"error":...}
    static Reply raw(int status, const QByteArray &body);     // any bytes, JSON or not
    static Reply confirmed(const boost::json::object &decision);
    static Reply stall();
    // Any status with a Location header and a body.
    static Reply redirect(int status, const QUrl &location, const QByteArray &body = {});
    static Reply exactBytes(const QByteArray &wire, bool keepConnection = false); // see Reply::wire
    static Reply dropped(wire::Drop how); // see Reply::drop

    // --- decisions ---
    // An unsigned confirmed decision for the claim.
    static boost::json::object decision(const QString &claimId, const QString &walletId,
                                        const QString &decisionId = QStringLiteral("hcdec_0001"));
    // Adds "signature" (unpadded base64url) over the canonical text of every
    // other member: "/" written as "\/" unless escapeSlash is false.
    static void sign(boost::json::object &decision, const FakeReferralSigningKey &key, bool escapeSlash = true);
    // Answer: a confirmed decision for the claim of the request, signed by key.
    static Answer confirmWith(const FakeReferralSigningKey &key, const QString &decisionId = QStringLiteral("hcdec_0001"));

private:
    void handle(const QString &path, const QHttpServerRequest &request, QHttpServerResponder &&responder);
    Reply defaultRegister(const boost::json::object &request);
    Reply defaultClaims(const boost::json::object &request);

    QHttpServer m_server;
    quint16 m_port = 0;
    std::deque<Answer> m_registerAnswers;
    std::deque<Answer> m_claimsAnswers;
    std::optional<Reply> m_everyClaim;
    const FakeReferralSigningKey *m_signingKey = nullptr;
    QHash<QString, QString> m_registeredCodes;  // code -> wallet
    QHash<QString, QString> m_claimByWallet;    // wallet -> claim identifier
    std::vector<std::unique_ptr<QHttpServerResponder>> m_stalled;
    int m_connections = 0;
};

} // namespace holm::test

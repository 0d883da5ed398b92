#pragma once

#include "HttpWire.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;

namespace holm::test {

// One request as the fake account and MFA service received it.
struct FakeAccountRequest {
    QByteArray method;  // "GET", "POST"
    QString host;       // the listening address it arrived on
    QString path;       // decoded path
    QString query;      // the query exactly as sent, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    quint16 clientPort = 0; // tells the client's connections apart
    int connection = 0; // the fake's connection it came on, numbered from 1

    bool hasHeader(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;  // empty when absent
    // The body as JSON; null when it is not JSON.
    boost::json::value json() const;
};

// A reply the test puts in place of the service's own answer.
struct FakeAccountReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool stall = false;  // never answer
    // When set, these exact bytes are the whole reply (status line to last
    // byte, see HttpWire.h), and the connection closes after them unless
    // keepConnection says that their framing ends with them.
    QByteArray wire;
    bool keepConnection = false;
    // When set, the request is read and the connection dropped this way,
    // without a byte of reply.
    std::optional<wire::Drop> drop;

    static FakeAccountReply failure(int status, const QString &errorText);  // {"error": text}
    static FakeAccountReply raw(int status, const QByteArray &body);
    static FakeAccountReply redirect(int status, const QUrl &location);
    static FakeAccountReply stalled();
    static FakeAccountReply dropped(wire::Drop how);
};

// The account and MFA service on loopback, with Qt HTTP Server. The account
// endpoints answer on 127.0.0.2 and the MFA endpoints on 127.0.0.1, so the
// two base addresses are on different hosts as in production; the phone pages
// (what the QR codes point at) are served on the MFA address.
//
// It keeps accounts, sessions, pairings and approvals in memory, records
// every request, and does what the test scripts: which code verifies, how
// many phones are bound, when a pairing is scanned and with which code, when
// an approval is decided and how, which replies fail or stall.
class FakeAccountServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Pairing {
        QString id;
        QString pcToken;
        bool replacement = false;
        QString purpose;
        bool revokePreviousEndpoint = false;
        QString status = QStringLiteral("PENDING");
        std::optional<QString> verificationCode;
        int polls = 0;
    };

    struct Approval {
        QString id;
        QString pcToken;
        QString action;
        QString displayName;
        QString operationLabel;
        QString status = QStringLiteral("PENDING");
        int polls = 0;
    };

    // What the next created pairing or approval session answers with, in
    // place of the fake's own values.
    struct SessionScript {
        std::optional<QString> id;
        std::optional<QString> pcToken;
        std::optional<QString> address;    // pairingUrl / approvalUrl
        std::optional<QString> expiresAt;  // any text
    };

    explicit FakeAccountServer(QObject *parent = nullptr);
    ~FakeAccountServer() override;

    // Listens on 127.0.0.1 and 127.0.0.2; port 0 picks free ones.
    bool start(quint16 mfaPort = 0, quint16 accountPort = 0);
    QUrl accountBase() const;
    QUrl mfaBase() const;
    QUrl websiteBase() const;

    // ---- recorded requests
    QList<FakeAccountRequest> requests() const { return m_requests; }
    // Requests whose path starts with the prefix (and of that method, when given).
    QList<FakeAccountRequest> requestsTo(const QString &pathPrefix, const QByteArray &method = {}) const;
    void clearRequests() { m_requests.clear(); }

    // ---- account
    QString acceptedCode = QStringLiteral("123456");
    QString challengeTag = QStringLiteral("K7Q2");
    // What "/v1/accounts/me" reports as the e-mail; set by a verification.
    std::optional<QString> accountEmail;
    // A session token the service accepts, as a verification would issue it.
    QString issueToken();
    void revokeTokens() { m_tokens.clear(); }
    bool tokenValid(const QString &token) const { return m_tokens.contains(token); }
    QString lastIssuedToken() const { return m_lastToken; }

    // ---- MFA
    int64_t boundDeviceCount = 0;
    SessionScript nextPairing;
    SessionScript nextApproval;

    // A pairing poll answers "AWAITING_PC_CONFIRMATION" with this code
    // (none: without "verificationCode") from its n-th poll on.
    struct ScanScript {
        int afterPolls = 1;
        std::optional<QString> verificationCode;
    };
    std::optional<ScanScript> scanOnPoll;
    // A pairing poll answers this status from its n-th poll on (for "REJECTED", "EXPIRED", ...).
    std::optional<QPair<int, QString>> pairingStatusOnPoll;
    // An approval poll answers this status from its n-th poll on.
    std::optional<QPair<int, QString>> approvalStatusOnPoll;
    // What the confirmation answers in place of the fake's own rule.
    std::optional<QString> confirmStatus;

    // The phone: scans a pairing (it then waits for the Mac's confirmation) or decides an approval.
    void scanPairing(const QString &pairingId, const std::optional<QString> &verificationCode);
    void decideApproval(const QString &approvalId, const QString &status);

    QList<Pairing> pairings() const { return m_pairings.values(); }
    std::optional<Pairing> pairing(const QString &id) const;
    std::optional<Approval> approval(const QString &id) const;
    QString lastPairingId() const { return m_lastPairingId; }
    QString lastApprovalId() const { return m_lastApprovalId; }

    // ---- connections
    // Kept open after each reply until they stay idle this long.
    wire::IdleClose idleClose;

    // ---- scripted replies
    // The next `times` requests of that method whose path starts with the
    // prefix get this reply (times -1: all of them). Earlier scripts first.
    void script(const QByteArray &method, const QString &pathPrefix, FakeAccountReply reply, int times = 1);
    void clearScripts() { m_scripts.clear(); }
    int stalledCount() const { return m_stalled; }

Q_SIGNALS:
    void requestRecorded();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Script {
        QByteArray method;
        QString pathPrefix;
        FakeAccountReply reply;
        int times;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    Answer route(const FakeAccountRequest &request);
    Answer account(const FakeAccountRequest &request);
    Answer mfa(const FakeAccountRequest &request);
    Answer phone(const FakeAccountRequest &request);
    std::optional<Answer> requireSession(const FakeAccountRequest &request) const;
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, const Answer &answer);
    QString expiresInTenMinutes() const;

    quint16 m_mfaPort = 0;
    quint16 m_accountPort = 0;
    QList<FakeAccountRequest> m_requests;
    QList<Script> m_scripts;
    int m_stalled = 0;
    int m_connections = 0;

    QSet<QString> m_tokens;
    QString m_lastToken;
    QHash<QString, QString> m_challenges;  // id -> e-mail
    int m_serial = 0;
    QHash<QString, Pairing> m_pairings;
    QHash<QString, Approval> m_approvals;
    QString m_lastPairingId;
    QString m_lastApprovalId;
};

} // namespace holm::test

/*
 * Runs a loopback HTTP server with two POST routes, records each request, and chooses one reply
 * per request. For claims, the fixed every-claim reply wins; otherwise the oldest queued answer
 * for that path is used; otherwise built-in rules apply, which track registered codes and one
 * claim per wallet. A reply goes out as a normal JSON response, as exact wire bytes, as a
 * responder held open that never answers, or as a dropped connection. Sockets kept alive get an
 * idle timer through the wire helpers. Static builders make replies and signed decisions for tests
 * to queue.
 */
#include "FakeReferralAuthority.h"

#include "FakeReferralSigningKey.h"

#include "json/Json.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

#include <stdexcept>

namespace holm::test {

namespace bj = boost::json;

namespace {

// Returns an empty string when the key is absent or its value is not a JSON string, so a numeric
// "walletId" counts as missing and the default rules answer 400.
QString text(const bj::object &object, bj::string_view key)
{
    const bj::value *member = object.if_contains(key);
    return member && member->is_string() ? json::toQString(member->get_string()) : QString();
}

} // namespace

// The server listens from the constructor on its own. A listen failure throws, so a constructed
// authority always has a nonzero port.
FakeReferralAuthority::FakeReferralAuthority(QObject *parent)
    : QObject(parent)
{
    // Only POST is routed. Each route passes a short name ("register" or "claims"), and handle
    // uses that name both as Request::path and to choose the answer queue.
    m_server.route(QStringLiteral("/v1/referrals/register"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                       handle(QStringLiteral("register"), request, std::move(responder));
                   });
    m_server.route(QStringLiteral("/v1/referrals/claims"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                       handle(QStringLiteral("claims"), request, std::move(responder));
                   });
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        throw std::runtime_error("fake referral authority cannot listen");
}

FakeReferralAuthority::~FakeReferralAuthority() = default;

QUrl FakeReferralAuthority::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/referrals").arg(m_port));
}

void FakeReferralAuthority::answerRegister(Reply reply)
{
    // Wraps the fixed reply in an answer that ignores the body. Like any queued answer, it is used
    // for exactly one request.
    answerRegister([reply](const bj::object &) { return reply; });
}

void FakeReferralAuthority::answerClaims(Reply reply)
{
    answerClaims([reply](const bj::object &) { return reply; });
}

// Matches the short route name exactly, so pass "register" or "claims", not a URL path.
QList<FakeReferralAuthority::Request> FakeReferralAuthority::requestsTo(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : requests)
        if (r.path == path)
            out.append(r);
    return out;
}

void FakeReferralAuthority::handle(const QString &path, const QHttpServerRequest &request,
                                   QHttpServerResponder &&responder)
{
    Request recorded;
    recorded.path = path;
    recorded.contentType = request.value("Content-Type");
    recorded.acceptEncoding = request.value("Accept-Encoding");
    recorded.body = request.body();
    recorded.clientPort = responder.socket()->peerPort();
    // The counter is shared by every socket, and the number is stored on the socket. Two requests
    // on one kept-alive connection both record 1, and the next new connection records 2.
    recorded.connection = wire::connectionNumber(*responder.socket(), m_connections);
    // Stops the idle timer armed after the previous reply, so the connection is not dropped while
    // this request waits for its answer or stalls.
    wire::requestArrived(*responder.socket());
    try {
        // Invalid JSON or a non-object body leaves the object empty. The default rules then answer
        // 400 because every field reads as empty.
        bj::value parsed = json::parse(recorded.body);
        if (parsed.is_object())
            recorded.object = std::move(parsed.get_object());
    } catch (const json::JsonError &) {
    }
    // Recorded before any reply is chosen, so stalled and dropped requests still appear in
    // requests.
    requests.append(recorded);

    // Any name other than "register" selects the claims queue.
    std::deque<Answer> &queue = path == QLatin1String("register") ? m_registerAnswers : m_claimsAnswers;
    Reply reply;
    // The every-claim reply is copied, not consumed, and it bypasses both the queue and the rule
    // state. Queued claim answers wait until it is cleared.
    if (path == QLatin1String("claims") && m_everyClaim) {
        reply = *m_everyClaim;
    } else if (!queue.empty()) {
        // Answers are taken first in, first out, and each is removed before it runs.
        Answer answer = std::move(queue.front());
        queue.pop_front();
        reply = answer(recorded.object);
    } else {
        reply = path == QLatin1String("register") ? defaultRegister(recorded.object) : defaultClaims(recorded.object);
    }

    if (reply.stall) {
        // Keeping the responder alive keeps the connection open without a reply. The count of held
        // responders is what stalledCount reports.
        m_stalled.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
        return;
    }
    if (reply.drop) {
        wire::dropConnection(*responder.socket(), *reply.drop);
        return;
    }
    // With wire bytes set, status, body and headers are ignored. Write comes before close so the
    // bytes are queued ahead of the disconnect.
    if (!reply.wire.isEmpty()) {
        // Written and closed in this order, so the client always finds every
        // byte before the end of the connection.
        QTcpSocket *socket = responder.socket();
        socket->write(reply.wire);
        if (reply.keepConnection)
            wire::awaitNextRequest(*socket, idleClose);
        else
            socket->disconnectFromHost();
        return;
    }
    // Content-Type is always application/json, whatever the body, and Content-Length always
    // matches the body actually written.
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", "application/json");
    for (const auto &header : reply.headers)
        responder.writeHeader(header.first, header.second);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
    QTcpSocket *socket = responder.socket();
    // Only a Connection: close among the reply's own headers ends the connection here; otherwise
    // the idle timer is rearmed.
    if (wire::saysClose(reply.headers))
        socket->disconnectFromHost();
    else
        wire::awaitNextRequest(*socket, idleClose);
}

FakeReferralAuthority::Reply FakeReferralAuthority::defaultRegister(const bj::object &request)
{
    const QString walletId = text(request, "walletId");
    const QString code = text(request, "referralCode");
    // All three fields must be non-empty strings. Registering the same code again for the same
    // wallet succeeds again; for a different wallet it is refused with 409.
    if (walletId.isEmpty() || code.isEmpty() || text(request, "deviceUniquenessDigest").isEmpty())
        return refused(400, QStringLiteral("invalid_request"));
    if (const auto known = m_registeredCodes.constFind(code); known != m_registeredCodes.cend() && *known != walletId)
        return refused(409, QStringLiteral("referral_identity_conflict"));
    m_registeredCodes.insert(code, walletId);
    return jsonReply(200, bj::object{{"ok", true}});
}

FakeReferralAuthority::Reply FakeReferralAuthority::defaultClaims(const bj::object &request)
{
    const QString walletId = text(request, "walletId");
    const QString code = text(request, "referralCode");
    const QString claimId = text(request, "claimId");
    // Checks run in this order: missing field 400, unknown code 404, own code 403, a different
    // claim from a wallet that already claimed 409. The same claimId sent again passes.
    if (walletId.isEmpty() || code.isEmpty() || claimId.isEmpty())
        return refused(400, QStringLiteral("invalid_request"));
    const auto owner = m_registeredCodes.constFind(code);
    if (owner == m_registeredCodes.cend())
        return refused(404, QStringLiteral("referral_code_not_registered"));
    if (*owner == walletId)
        return refused(403, QStringLiteral("self_referral_not_allowed"));
    if (const auto earlier = m_claimByWallet.constFind(walletId);
        earlier != m_claimByWallet.cend() && *earlier != claimId)
        return refused(409, QStringLiteral("referral_claim_already_submitted"));
    // The claim is remembered even when the reply below is only pending.
    m_claimByWallet.insert(walletId, claimId);

    const bj::value *firstUse = request.if_contains("firstEligibleUseCompleted");
    // Confirms only with a key set and "firstEligibleUseCompleted" being JSON true; a string
    // "true" or a missing member yields pending.
    if (m_signingKey && firstUse && firstUse->is_bool() && firstUse->get_bool()) {
        // Drops the first six characters of the claim id. For example, "claim_0042" gives the
        // decision id "hcdec_0042".
        bj::object d = decision(claimId, walletId, QStringLiteral("hcdec_") + claimId.mid(6));
        sign(d, *m_signingKey);
        return confirmed(d);
    }
    return pending();
}

FakeReferralAuthority::Reply FakeReferralAuthority::jsonReply(int status, const bj::value &body)
{
    // Fields in declaration order: status, body, no stall, no extra headers, no wire bytes; drop
    // keeps its default of none.
    return Reply { status, json::writeCompact(body), false, {}, {} };
}

FakeReferralAuthority::Reply FakeReferralAuthority::pending()
{
    return jsonReply(200, bj::object{{"ok", true}, {"status", "PENDING"}});
}

FakeReferralAuthority::Reply FakeReferralAuthority::okWithoutStatus()
{
    return jsonReply(200, bj::object{{"ok", true}});
}

FakeReferralAuthority::Reply FakeReferralAuthority::refused(int status, const QString &error)
{
    return jsonReply(status, bj::object{{"ok", false}, {"error", json::toJson(error)}});
}

FakeReferralAuthority::Reply FakeReferralAuthority::raw(int status, const QByteArray &body)
{
    return Reply { status, body, false, {}, {} };
}

FakeReferralAuthority::Reply FakeReferralAuthority::confirmed(const bj::object &decision)
{
    return jsonReply(200, bj::object{{"ok", true}, {"status", "CONFIRMED"}, {"decision", decision}});
}

FakeReferralAuthority::Reply FakeReferralAuthority::stall()
{
    // The status is irrelevant because handle returns on stall before anything is written.
    return Reply { 0, {}, true, {}, {} };
}

FakeReferralAuthority::Reply FakeReferralAuthority::redirect(int status, const QUrl &location, const QByteArray &body)
{
    Reply reply { status, body, false, {}, {} };
    reply.headers.append({QByteArrayLiteral("Location"), location.toEncoded()});
    return reply;
}

FakeReferralAuthority::Reply FakeReferralAuthority::exactBytes(const QByteArray &wire, bool keepConnection)
{
    Reply reply;
    reply.wire = wire;
    reply.keepConnection = keepConnection;
    return reply;
}

FakeReferralAuthority::Reply FakeReferralAuthority::dropped(wire::Drop how)
{
    Reply reply;
    reply.drop = how;
    return reply;
}

bj::object FakeReferralAuthority::decision(const QString &claimId, const QString &walletId, const QString &decisionId)
{
    return bj::object{
        {"schema", "kestrune.holmcrest.referral-authority-decision.v1"},
        {"claimId", json::toJson(claimId)},
        {"walletId", json::toJson(walletId)},
        {"status", "CONFIRMED"},
        {"rewardPoints", 5000},
        {"decisionId", json::toJson(decisionId)},
    };
}

void FakeReferralAuthority::sign(bj::object &decision, const FakeReferralSigningKey &key, bool escapeSlash)
{
    // Works on a copy without "signature", so re-signing an already signed decision covers the
    // same members and replaces the old signature.
    bj::object unsignedPart = decision;
    unsignedPart.erase("signature");
    const QByteArray message = escapeSlash ? json::writeCanonicalEscapedSlash(unsignedPart)
                                           : json::writeCanonical(unsignedPart);
    const QByteArray signature =
        key.sign(message).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    decision["signature"] = json::view(signature);
}

FakeReferralAuthority::Answer FakeReferralAuthority::confirmWith(const FakeReferralSigningKey &key,
                                                                 const QString &decisionId)
{
    // The key is captured by reference and must outlive the queued answer. Ids come from the
    // request itself, so registration state and the rule checks play no part.
    return [&key, decisionId](const bj::object &request) {
        bj::object d = decision(text(request, "claimId"), text(request, "walletId"), decisionId);
        sign(d, key);
        return confirmed(d);
    };
}

} // namespace holm::test

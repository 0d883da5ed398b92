/*
 * Fakes the account and MFA services on two loopback addresses, records every request, and answers
 * either from a script the test set up or from built-in routes. handleRequest records the request
 * and then takes the first script whose method and path prefix match. A script can stall, drop the
 * connection, write raw bytes or give a canned answer, and is removed once its count runs out.
 * With no matching script, route sends the path to the account, MFA or phone handler, which keep
 * challenges, tokens, pairings and approvals in memory. Fields such as scanOnPoll and
 * confirmStatus, together with scanPairing and decideApproval, steer the outcomes that later polls
 * see.
 */
#include "FakeAccountServer.h"

#include "FakeAccountPhonePage.h"
#include "json/Json.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

#include <boost/json.hpp>

namespace holm::test {

namespace {

// Two distinct loopback addresses let a test tell the services apart by the local address a
// request arrived on, which handleRequest records as host.
const QHostAddress kMfaAddress(QStringLiteral("127.0.0.1"));
const QHostAddress kAccountAddress(QStringLiteral("127.0.0.2"));

// Any method outside these five becomes OTHER, which no built-in route accepts.
QByteArray methodName(const QHttpServerRequest &request)
{
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    default:
        return "OTHER";
    }
}

// Each random byte becomes two hex digits; for example, randomHex(24) gives 48 characters.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QByteArray jsonBytes(const boost::json::value &value)
{
    return json::writeCompact(value);
}

// A body that fails to parse, or parses to something other than an object, gives an empty object,
// so member lookups below simply find nothing.
boost::json::object objectOf(const FakeAccountRequest &request)
{
    const boost::json::value v = request.json();
    if (const auto *object = v.if_object())
        return *object;
    return {};
}

// A member that is missing or is not a string gives nullopt rather than an empty string, so a
// comparison with an expected value fails instead of matching empty.
std::optional<QString> stringMember(const boost::json::object &object, boost::json::string_view key)
{
    const auto *v = object.if_contains(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return json::toQString(v->get_string());
}

std::optional<bool> boolMember(const boost::json::object &object, boost::json::string_view key)
{
    const auto *v = object.if_contains(key);
    if (!v || !v->is_bool())
        return std::nullopt;
    return v->get_bool();
}

} // namespace

// ---- FakeAccountRequest

bool FakeAccountRequest::hasHeader(const QByteArray &name) const
{
    // Header names are matched without regard to case, as HTTP requires, and the first match wins.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray FakeAccountRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

boost::json::value FakeAccountRequest::json() const
{
    try {
        // A malformed body gives JSON null instead of an exception, so route handlers never need
        // to catch.
        return json::parse(body);
    } catch (const json::JsonError &) {
        return nullptr;
    }
}

// ---- FakeAccountReply

FakeAccountReply FakeAccountReply::failure(int status, const QString &errorText)
{
    // The body is always the object {"error": text}, the same shape the built-in routes use for
    // their errors.
    return raw(status, jsonBytes(boost::json::object{{"error", json::toJson(errorText)}}));
}

FakeAccountReply FakeAccountReply::raw(int status, const QByteArray &body)
{
    FakeAccountReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeAccountReply FakeAccountReply::redirect(int status, const QUrl &location)
{
    // Empty body; the caller picks the status, for example 302 or 307, and the target goes in
    // Location.
    FakeAccountReply reply = raw(status, QByteArray());
    reply.headers.append({QByteArray("Location"), location.toEncoded()});
    return reply;
}

FakeAccountReply FakeAccountReply::stalled()
{
    FakeAccountReply reply;
    reply.stall = true;
    return reply;
}

FakeAccountReply FakeAccountReply::dropped(wire::Drop how)
{
    FakeAccountReply reply;
    reply.drop = how;
    return reply;
}

// ---- FakeAccountServer

FakeAccountServer::FakeAccountServer(QObject *parent)
    : QAbstractHttpServer(parent)
{
}

FakeAccountServer::~FakeAccountServer() = default;

bool FakeAccountServer::start(quint16 mfaPort, quint16 accountPort)
{
    // listen is read as giving the bound port, with zero meaning failure. Port 0 asks the system
    // for any free port.
    m_mfaPort = listen(kMfaAddress, mfaPort);
    if (m_mfaPort == 0)
        return false;
    // If this listen fails, the MFA listener stays up and false is returned.
    m_accountPort = listen(kAccountAddress, accountPort);
    return m_accountPort != 0;
}

QUrl FakeAccountServer::accountBase() const
{
    return QUrl(QStringLiteral("http://127.0.0.2:%1").arg(m_accountPort));
}

QUrl FakeAccountServer::mfaBase() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_mfaPort));
}

QUrl FakeAccountServer::websiteBase() const
{
    // Phone pages are linked through the MFA address, although route answers every path on either
    // address.
    return mfaBase();
}

QList<FakeAccountRequest> FakeAccountServer::requestsTo(const QString &pathPrefix, const QByteArray &method) const
{
    QList<FakeAccountRequest> result;
    for (const auto &r : m_requests) {
        // An empty method matches every method, so requestsTo("/v1/mfa/") lists all MFA calls.
        if (r.path.startsWith(pathPrefix) && (method.isEmpty() || r.method == method))
            result.append(r);
    }
    return result;
}

QString FakeAccountServer::issueToken()
{
    // Each new token is added to the set requireSession accepts, and the latest one is remembered
    // separately.
    m_lastToken = QStringLiteral("hst_") + randomHex(24);
    m_tokens.insert(m_lastToken);
    return m_lastToken;
}

void FakeAccountServer::scanPairing(const QString &pairingId, const std::optional<QString> &verificationCode)
{
    // Acts as the phone scanning the QR code: an unknown id is ignored, and a known pairing moves
    // to AWAITING_PC_CONFIRMATION whatever its current status.
    auto it = m_pairings.find(pairingId);
    if (it == m_pairings.end())
        return;
    it->status = QStringLiteral("AWAITING_PC_CONFIRMATION");
    it->verificationCode = verificationCode;
}

void FakeAccountServer::decideApproval(const QString &approvalId, const QString &status)
{
    // Unknown ids are ignored, and any status string is stored as given.
    auto it = m_approvals.find(approvalId);
    if (it != m_approvals.end())
        it->status = status;
}

std::optional<FakeAccountServer::Pairing> FakeAccountServer::pairing(const QString &id) const
{
    auto it = m_pairings.find(id);
    if (it == m_pairings.end())
        return std::nullopt;
    return *it;
}

std::optional<FakeAccountServer::Approval> FakeAccountServer::approval(const QString &id) const
{
    auto it = m_approvals.find(id);
    if (it == m_approvals.end())
        return std::nullopt;
    return *it;
}

void FakeAccountServer::script(const QByteArray &method, const QString &pathPrefix, FakeAccountReply reply, int times)
{
    // times counts how many requests the script answers. A value of zero or less never runs out.
    m_scripts.append({method, pathPrefix, std::move(reply), times});
}

QString FakeAccountServer::expiresInTenMinutes() const
{
    return QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate);
}

bool FakeAccountServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The request is recorded before any script runs, so stalled and dropped requests still show
    // up in requestsTo.
    FakeAccountRequest recorded;
    recorded.method = methodName(request);
    recorded.host = socket->localAddress().toString();
    recorded.path = request.url().path();
    recorded.query = request.url().query(QUrl::FullyEncoded);
    recorded.headers = request.headers();
    recorded.body = request.body();
    recorded.clientPort = socket->peerPort();
    recorded.connection = wire::connectionNumber(*socket, m_connections);
    m_requests.append(recorded);
    wire::requestArrived(*socket);

    // Scripts are tried in the order they were added, and the first match wins.
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if (it->method != recorded.method || !recorded.path.startsWith(it->pathPrefix))
            continue;
        // Copied before a possible erase, because erase invalidates it. Each branch below returns,
        // so the loop never advances an erased iterator.
        const FakeAccountReply reply = it->reply;
        // For example, times 2 answers two matching requests; the second brings the count to 0 and
        // removes the script.
        if (it->times > 0 && --it->times == 0)
            m_scripts.erase(it);
        if (reply.stall) {
            // The connection stays open and nothing ever comes back.
            ++m_stalled;
            Q_EMIT requestRecorded();
            return true;
        }
        if (reply.drop) {
            wire::dropConnection(*socket, *reply.drop);
            Q_EMIT requestRecorded();
            return true;
        }
        if (!reply.wire.isEmpty()) {
            // Written and closed in this order, so the client always finds
            // every byte before the end of the connection.
            socket->write(reply.wire);
            if (reply.keepConnection)
                wire::awaitNextRequest(*socket, idleClose);
            else
                socket->disconnectFromHost();
            Q_EMIT requestRecorded();
            return true;
        }
        Answer answer;
        answer.status = reply.status;
        answer.body = reply.body;
        answer.headers = reply.headers;
        // A canned answer still goes through respond, so it gets Content-Length and the same
        // close-or-keep handling as built-in routes.
        respond(request, socket, answer);
        Q_EMIT requestRecorded();
        return true;
    }

    respond(request, socket, route(recorded));
    Q_EMIT requestRecorded();
    return true;
}

void FakeAccountServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Same JSON 404 as route's fallback.
    Answer answer;
    answer.status = 404;
    answer.body = jsonBytes(boost::json::object{{"error", "not found"}});
    respond(request, socket, answer);
}

void FakeAccountServer::respond(const QHttpServerRequest &request, QTcpSocket *socket, const Answer &answer)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    // Content-Type is written only when there is a body or an explicit type, so an empty redirect
    // carries none.
    if (!answer.body.isEmpty() || !answer.contentType.isEmpty())
        responder.writeHeader("Content-Type", answer.contentType);
    for (const auto &h : answer.headers)
        responder.writeHeader(h.first, h.second);
    // Content-Length is always written, even as 0, so the client can find the end of the body
    // without the connection closing.
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    responder.writeBody(answer.body);
    // The socket closes when wire::saysClose finds a close request in the answer's headers;
    // otherwise it waits for the next request on the same connection.
    if (wire::saysClose(answer.headers))
        socket->disconnectFromHost();
    else
        wire::awaitNextRequest(*socket, idleClose);
}

FakeAccountServer::Answer FakeAccountServer::route(const FakeAccountRequest &request)
{
    // Matched by path prefix only, whatever address the request came in on.
    if (request.path.startsWith(QLatin1String("/v1/accounts/")))
        return account(request);
    if (request.path.startsWith(QLatin1String("/v1/mfa/")))
        return mfa(request);
    if (request.path.startsWith(QLatin1String("/phone/")))
        return phone(request);
    Answer answer;
    answer.status = 404;
    answer.body = jsonBytes(boost::json::object{{"error", "not found"}});
    return answer;
}

std::optional<FakeAccountServer::Answer> FakeAccountServer::requireSession(const FakeAccountRequest &request) const
{
    // nullopt means the session is accepted. For example, "Bearer hst_ab…" drops the first 7 bytes
    // (sizeof "Bearer " is 8 with its terminator) and looks up "hst_ab…" among issued tokens.
    const QByteArray authorization = request.header("Authorization");
    if (authorization.startsWith("Bearer ")
        && m_tokens.contains(QString::fromUtf8(authorization.mid(int(sizeof("Bearer ") - 1)))))
        return std::nullopt;
    Answer answer;
    answer.status = 401;
    answer.body = jsonBytes(boost::json::object{{"error", "세션이 유효하지 않습니다."}});
    return answer;
}

FakeAccountServer::Answer FakeAccountServer::account(const FakeAccountRequest &request)
{
    Answer answer;
    const boost::json::object body = objectOf(request);

    if (request.method == "POST" && request.path == QLatin1String("/v1/accounts/auth/request")) {
        const std::optional<QString> email = stringMember(body, "email");
        if (!email || !email->contains(QLatin1Char('@'))) {
            answer.status = 400;
            answer.body = jsonBytes(boost::json::object{{"error", "이메일 주소가 올바르지 않습니다."}});
            return answer;
        }
        // m_serial is shared with pairings and approvals, so ids are unique across kinds; for
        // example, ch_1 is followed by pair_2.
        const QString id = QStringLiteral("ch_%1").arg(++m_serial);
        m_challenges.insert(id, *email);
        answer.body = jsonBytes(boost::json::object{{"challengeId", json::toJson(id)},
                                                    {"challengeTag", json::toJson(challengeTag)}});
        return answer;
    }

    if (request.method == "POST" && request.path == QLatin1String("/v1/accounts/auth/verify")) {
        const QString id = stringMember(body, "challengeId").value_or(QString());
        if (!m_challenges.contains(id)) {
            answer.status = 400;
            answer.body = jsonBytes(boost::json::object{{"error", "인증 요청을 찾을 수 없습니다."}});
            return answer;
        }
        if (stringMember(body, "code") != acceptedCode) {
            answer.status = 400;
            answer.body = jsonBytes(boost::json::object{{"error", "인증번호가 올바르지 않습니다."}});
            return answer;
        }
        // take removes the challenge, so each challenge verifies once; a second verify with the
        // same id gets the 400 above.
        accountEmail = m_challenges.take(id);
        answer.body = jsonBytes(boost::json::object{{"sessionToken", json::toJson(issueToken())}});
        return answer;
    }

    if (request.method == "GET" && request.path == QLatin1String("/v1/accounts/me")) {
        if (auto refused = requireSession(request))
            return *refused;
        // The ids are fixed; email appears only after a successful verify has set accountEmail.
        boost::json::object me{{"ok", true}, {"accountId", "acct_0001"}, {"customerId", "cus_0001"}};
        if (accountEmail)
            me["email"] = json::toJson(*accountEmail);
        answer.body = jsonBytes(me);
        return answer;
    }

    answer.status = 404;
    answer.body = jsonBytes(boost::json::object{{"error", "not found"}});
    return answer;
}

FakeAccountServer::Answer FakeAccountServer::mfa(const FakeAccountRequest &request)
{
    Answer answer;
    // The session is checked before the path, so an unknown MFA path without a valid token gets
    // 401, not 404.
    if (auto refused = requireSession(request))
        return *refused;
    const boost::json::object body = objectOf(request);
    // Polls carry pcToken in the query; confirm reads it from the body instead.
    const QString pcToken = QUrlQuery(request.query).queryItemValue(QStringLiteral("pcToken"), QUrl::FullyDecoded);
    // For example, "/v1/mfa/pair/sessions/pair_3" splits into six parts with the id at index 5.
    const QStringList parts = request.path.split(QLatin1Char('/'));  // "", "v1", "mfa", ...

    if (request.method == "GET" && request.path == QLatin1String("/v1/mfa/devices")) {
        answer.body = jsonBytes(boost::json::object{{"boundDeviceCount", boundDeviceCount}});
        return answer;
    }

    if (request.method == "POST" && request.path == QLatin1String("/v1/mfa/pair/sessions")) {
        Pairing p;
        // Each field of nextPairing overrides one generated value, for this one session only,
        // since it is reset below.
        p.id = nextPairing.id.value_or(QStringLiteral("pair_%1").arg(++m_serial));
        p.pcToken = nextPairing.pcToken.value_or(QStringLiteral("pc_") + randomHex(12));
        p.replacement = boolMember(body, "replacement").value_or(false);
        p.purpose = stringMember(body, "purpose").value_or(QString());
        p.revokePreviousEndpoint = boolMember(body, "revokePreviousEndpointAfterConfirmation").value_or(false);
        const QString address =
            nextPairing.address.value_or(websiteBase().toString() + QStringLiteral("/phone/pair/") + p.id);
        const QString expiresAt = nextPairing.expiresAt.value_or(expiresInTenMinutes());
        nextPairing = {};
        m_pairings.insert(p.id, p);
        m_lastPairingId = p.id;
        answer.body = jsonBytes(boost::json::object{{"pairingId", json::toJson(p.id)},
                                                    {"pairingUrl", json::toJson(address)},
                                                    {"pcToken", json::toJson(p.pcToken)},
                                                    {"expiresAt", json::toJson(expiresAt)}});
        return answer;
    }

    if (parts.size() == 6 && parts[3] == QLatin1String("pair") && parts[4] == QLatin1String("sessions")
        && request.method == "GET") {
        auto it = m_pairings.find(parts[5]);
        if (it == m_pairings.end() || it->pcToken != pcToken) {
            answer.status = 404;
            answer.body = jsonBytes(boost::json::object{{"error", "등록 요청을 찾을 수 없습니다."}});
            return answer;
        }
        // Only polls that pass the id and token check are counted.
        ++it->polls;
        // Simulates a scan on a given poll; for example, afterPolls 2 turns the second poll of a
        // PENDING pairing into AWAITING_PC_CONFIRMATION.
        if (scanOnPoll && it->status == QLatin1String("PENDING") && it->polls >= scanOnPoll->afterPolls) {
            it->status = QStringLiteral("AWAITING_PC_CONFIRMATION");
            it->verificationCode = scanOnPoll->verificationCode;
        }
        // Applied after the scan step and whatever the status is, so this forced status wins on
        // the same poll.
        if (pairingStatusOnPoll && it->polls >= pairingStatusOnPoll->first)
            it->status = pairingStatusOnPoll->second;
        boost::json::object status{{"status", json::toJson(it->status)}};
        // verificationCode is always present, and is JSON null until a code exists.
        status["verificationCode"] = it->verificationCode ? boost::json::value(json::toJson(*it->verificationCode))
                                                          : boost::json::value(nullptr);
        answer.body = jsonBytes(status);
        return answer;
    }

    // Path "/v1/mfa/pair/sessions/<id>/confirm" splits into seven parts; parts[4] is not checked.
    if (parts.size() == 7 && parts[3] == QLatin1String("pair") && parts[6] == QLatin1String("confirm")
        && request.method == "POST") {
        auto it = m_pairings.find(parts[5]);
        if (it == m_pairings.end() || stringMember(body, "pcToken") != it->pcToken) {
            answer.status = 404;
            answer.body = jsonBytes(boost::json::object{{"error", "등록 요청을 찾을 수 없습니다."}});
            return answer;
        }
        QString status;
        // A forced confirmStatus skips every check and never changes boundDeviceCount.
        if (confirmStatus) {
            status = *confirmStatus;
        } else if (it->status != QLatin1String("AWAITING_PC_CONFIRMATION")
                   || stringMember(body, "verificationCode") != it->verificationCode) {
            status = QStringLiteral("REJECTED");
        } else if (boolMember(body, "confirmed") != true) {
            status = QStringLiteral("CANCELLED");
        } else {
            status = QStringLiteral("BOUND");
            // A replaced phone or a moved Mac keeps the count; a new phone adds one.
            if (!it->replacement || boundDeviceCount == 0)
                ++boundDeviceCount;
        }
        // Stored, so later polls report the confirm result unless pairingStatusOnPoll overwrites
        // it.
        it->status = status;
        answer.body = jsonBytes(boost::json::object{{"status", json::toJson(status)}});
        return answer;
    }

    if (request.method == "POST" && request.path == QLatin1String("/v1/mfa/approval/sessions")) {
        Approval a;
        a.id = nextApproval.id.value_or(QStringLiteral("apr_%1").arg(++m_serial));
        a.pcToken = nextApproval.pcToken.value_or(QStringLiteral("pc_") + randomHex(12));
        a.action = stringMember(body, "action").value_or(QString());
        // context is optional; without it, or if it is not an object, the names stay empty on the
        // phone page.
        if (const auto *context = body.if_contains("context"); context && context->is_object()) {
            a.displayName = stringMember(context->get_object(), "displayName").value_or(QString());
            a.operationLabel = stringMember(context->get_object(), "operationLabel").value_or(QString());
        }
        const QString address =
            nextApproval.address.value_or(websiteBase().toString() + QStringLiteral("/phone/approve/") + a.id);
        const QString expiresAt = nextApproval.expiresAt.value_or(expiresInTenMinutes());
        nextApproval = {};
        m_approvals.insert(a.id, a);
        m_lastApprovalId = a.id;
        answer.body = jsonBytes(boost::json::object{
            {"approvalId", json::toJson(a.id)},
            {"approvalUrl", json::toJson(address)},
            {"approvalAppUrl", json::toJson(QStringLiteral("kestrune-approve://") + a.id)},
            {"pcToken", json::toJson(a.pcToken)},
            {"expiresAt", json::toJson(expiresAt)}});
        return answer;
    }

    if (parts.size() == 6 && parts[3] == QLatin1String("approval") && parts[4] == QLatin1String("sessions")
        && request.method == "GET") {
        auto it = m_approvals.find(parts[5]);
        if (it == m_approvals.end() || it->pcToken != pcToken) {
            answer.status = 404;
            answer.body = jsonBytes(boost::json::object{{"error", "승인 요청을 찾을 수 없습니다."}});
            return answer;
        }
        ++it->polls;
        // Unlike pairingStatusOnPoll, this forced status applies only while the approval is still
        // PENDING, so a decision made on the phone page stands.
        if (approvalStatusOnPoll && it->status == QLatin1String("PENDING")
            && it->polls >= approvalStatusOnPoll->first)
            it->status = approvalStatusOnPoll->second;
        answer.body = jsonBytes(boost::json::object{{"status", json::toJson(it->status)}});
        return answer;
    }

    answer.status = 404;
    answer.body = jsonBytes(boost::json::object{{"error", "not found"}});
    return answer;
}

FakeAccountServer::Answer FakeAccountServer::phone(const FakeAccountRequest &request)
{
    Answer answer;
    // Every answer from here, including each 404 and 405, is an HTML page.
    answer.contentType = "text/html; charset=utf-8";
    const QStringList parts = request.path.split(QLatin1Char('/'));  // "", "phone", kind, id[, decision]
    // For example, "/phone/pair/pair_3/approve" splits into "", "phone", "pair", "pair_3",
    // "approve". Fewer than four parts means there is no id.
    if (parts.size() < 4) {
        answer.status = 404;
        answer.body = FakeAccountPhonePage::notFound();
        return answer;
    }
    const QString &kind = parts[2];
    const QString &id = parts[3];
    const QString decision = parts.size() == 5 ? parts[4] : QString();
    // A decision path only accepts POST; a GET there gets 405 rather than a silent change.
    if (!decision.isEmpty() && request.method != "POST") {
        answer.status = 405;
        answer.body = FakeAccountPhonePage::notFound();
        return answer;
    }

    if (kind == QLatin1String("approve") && m_approvals.contains(id)) {
        Approval &a = m_approvals[id];
        // A decision changes only a PENDING approval. Posting again afterwards just shows the page
        // with the settled status.
        if (a.status == QLatin1String("PENDING")) {
            if (decision == QLatin1String("approve"))
                a.status = QStringLiteral("APPROVED");
            else if (decision == QLatin1String("refuse"))
                a.status = QStringLiteral("REJECTED");
        }
        answer.body = FakeAccountPhonePage::approval(a.id, a.displayName, a.operationLabel, a.status);
        return answer;
    }
    // An unknown kind or id falls through to the 404 page below.
    if (kind == QLatin1String("pair") && m_pairings.contains(id)) {
        Pairing &p = m_pairings[id];
        if (p.status == QLatin1String("PENDING")) {
            if (decision == QLatin1String("approve")) {
                p.status = QStringLiteral("AWAITING_PC_CONFIRMATION");
                // A random six-digit code, zero-padded; for example, 4217 becomes "004217".
                p.verificationCode = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10,
                                                              QLatin1Char('0'));
            } else if (decision == QLatin1String("refuse")) {
                p.status = QStringLiteral("REJECTED");
            }
        }
        answer.body = FakeAccountPhonePage::pairing(p.id, p.purpose, p.status, p.verificationCode);
        return answer;
    }
    answer.status = 404;
    answer.body = FakeAccountPhonePage::notFound();
    return answer;
}

} // namespace holm::test

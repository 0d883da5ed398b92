#include "approval/ApprovalTransport.h"

#include "approval/ApprovalError.h"
#include "approval/SessionTokenStore.h"
#include "approval/WireRecords.h"
#include "network/HttpExchange.h"
#include "platform/json/Json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>

namespace holm {

namespace {

QString addressErrorText() { return QStringLiteral("서버 주소 오류"); }
QString signInRequiredText() { return QStringLiteral("계정 인증이 필요합니다."); }
QString requestNotCompletedText() { return QStringLiteral("서버 요청을 완료하지 못했습니다."); }

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// Resolves a path (possibly with a query) against a base address. The
// result must stay on the base's origin: the token that may ride along was
// issued for that origin alone.
QUrl resolve(const QUrl &base, const QString &path)
{
    if (!base.isValid() || base.isRelative())
        throw ApprovalError(addressErrorText());
    const QUrl relative(path, QUrl::StrictMode);
    if (!relative.isValid())
        throw ApprovalError(addressErrorText());
    const QUrl url = base.resolved(relative);
    if (!url.isValid() || url.isRelative() || !sameOrigin(url, base))
        throw ApprovalError(addressErrorText());
    return url;
}

// Header values are single lines; a name with control characters must not
// split the request.
QByteArray headerValue(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return clean.toUtf8();
}

// A value with a control character in it (a line break above all) would
// end the header line and start another: such a request is never sent.
bool hasControlCharacter(const QByteArray &value)
{
    return std::any_of(value.begin(), value.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
}

} // namespace

ApprovalTransport::ApprovalTransport(QNetworkAccessManager *network, const SessionTokenStore *tokens, Config config)
    : m_network(network)
    , m_tokens(tokens)
    , m_config(std::move(config))
{
}

QString ApprovalTransport::unreachableText()
{
    return QStringLiteral(
        "Kestrune 계정·승인 서버에 연결할 수 없습니다. 네트워크와 방화벽을 확인한 뒤 다시 시도하세요.");
}

QString ApprovalTransport::endpointName() const
{
    const QString name = m_config.computerName ? m_config.computerName() : QString();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

QCoro::Task<boost::json::value> ApprovalTransport::send(CancelToken token, QUrl base, QString path, Method method,
                                                        std::optional<boost::json::value> body, bool authenticated)
{
    const QUrl url = resolve(base, path);

    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_config.timeout.count()));
    request.setRawHeader("Accept", "application/json");

    QByteArray payload;
    if (body) {
        payload = json::writeCompact(*body);
        request.setRawHeader("Content-Type", "application/json");
    }

    bool endpointHeaders = false;
    if (authenticated) {
        const std::optional<QString> sessionToken = m_tokens->load();
        if (!sessionToken)
            throw ApprovalError(signInRequiredText());
        request.setRawHeader("Authorization", "Bearer " + sessionToken->toUtf8());
        endpointHeaders = true;
    }
    // The MFA host identifies the Mac on every request, signed in or not.
    if (url.host() == m_config.mfaOrigin.host())
        endpointHeaders = true;
    if (endpointHeaders) {
        request.setRawHeader("X-Kestrune-Endpoint-ID", m_config.endpointID.toUtf8());
        request.setRawHeader("X-Kestrune-Endpoint-Platform", "MACOS");
        request.setRawHeader("X-Kestrune-Endpoint-Name", headerValue(endpointName()));
    }

    // The stored token and endpoint identifier are used as they stand; one
    // that would break its header line fails as a failed exchange does.
    for (const QByteArray &name : request.rawHeaderList()) {
        if (hasControlCharacter(request.rawHeader(name)))
            throw ApprovalError(unreachableText());
    }

    // Redirects stay on the base's origin, so the token never travels to
    // another host or to plain http. Another redirect is the service's answer.
    const RedirectRule sameOriginOnly = [](const QUrl &from, const QUrl &to) { return sameOrigin(from, to); };
    HttpExchangeResult exchange;
    bool interrupted = false;
    try {
        QCoro::Task<HttpExchangeResult> pending =
            sendHttp(token, m_network.data(), request, method == Method::Get ? HttpMethod::Get : HttpMethod::Post,
                     payload, sameOriginOnly);
        exchange = co_await pending;
    } catch (const TaskCancelled &) {
        interrupted = true;
    }
    // Only a whole HTTP reply is an answer. A 407 is one, like any other
    // status; a body that was cut short, at any status, or that comes in a
    // content coding is a failed exchange, as are a closed service and a
    // chain of redirects without end. Nothing of a cut body is read: not its
    // "error" text, not its values.
    if (interrupted || !exchange.reply || exchange.tooManyRedirects)
        throw ApprovalError(unreachableText());
    QNetworkReply *const reply = exchange.reply.get();
    const std::optional<QByteArray> bytes = readWholeHttpBody(*reply, json::isCutShort);
    if (!bytes)
        throw ApprovalError(unreachableText());

    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code >= 200 && code <= 299)
        co_return approval::parseReply(*bytes);

    std::optional<QString> serverText;
    try {
        serverText = approval::ServerError::decode(approval::parseReply(*bytes)).error;
    } catch (const json::JsonError &) {
        serverText.reset();
    }
    if (serverText)
        throw ApprovalError(*serverText);
    throw ApprovalError(requestNotCompletedText());
}

} // namespace holm

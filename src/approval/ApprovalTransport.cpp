#include "approval/ApprovalTransport.h"

#include "approval/ApprovalError.h"
#include "approval/SessionTokenStore.h"
#include "approval/WireRecords.h"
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

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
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

    if (!m_network)
        throw ApprovalError(unreachableText());
    std::unique_ptr<QNetworkReply, ReplyDeleter> owned(method == Method::Get ? m_network->get(request)
                                                                             : m_network->post(request, payload));
    // The reply belongs to the network manager, which goes with the service;
    // past this point only the reply is touched, through a guarded pointer.
    const QPointer<QNetworkReply> reply = owned.get();

    bool interrupted = false;
    try {
        QCoro::Task<> finished = awaitReply(token, reply.data());
        co_await finished;
    } catch (const TaskCancelled &) {
        interrupted = true;
    }
    if (interrupted || !reply) {
        if (!reply)
            (void)owned.release();
        throw ApprovalError(unreachableText());
    }

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect that would leave the origin is not followed; the redirect
    // reply itself is what the service answered.
    const bool refusedRedirect = error == QNetworkReply::InsecureRedirectError;
    // A proxy error that comes with an HTTP status (407) is an answer: the
    // exchange took place, and the reply is read like any other failed one.
    const bool answeredByProxyError = status.isValid() && error >= QNetworkReply::ProxyConnectionRefusedError
        && error < QNetworkReply::ContentAccessDenied;
    const bool exchangeFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied
        && !refusedRedirect && !answeredByProxyError;
    if (exchangeFailed || (!status.isValid() && !refusedRedirect))
        throw ApprovalError(unreachableText());

    const QByteArray bytes = reply->readAll();
    const int code = status.toInt();
    if (!refusedRedirect && code >= 200 && code <= 299)
        co_return approval::parseReply(bytes);

    std::optional<QString> serverText;
    try {
        serverText = approval::ServerError::decode(approval::parseReply(bytes)).error;
    } catch (const json::JsonError &) {
        serverText.reset();
    }
    if (serverText)
        throw ApprovalError(*serverText);
    throw ApprovalError(requestNotCompletedText());
}

} // namespace holm

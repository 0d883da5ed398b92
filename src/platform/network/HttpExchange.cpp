#include "network/HttpExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <utility>

namespace holm {

namespace {

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

// The error Qt's HTTP backend sets for a reply with this status and nothing
// else wrong with it.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

} // namespace

HeldReply::HeldReply(QNetworkReply *reply)
    : m_reply(reply)
{
}

HeldReply::~HeldReply()
{
    if (m_reply)
        m_reply->deleteLater();
}

HeldReply::HeldReply(HeldReply &&other) noexcept
    : m_reply(std::exchange(other.m_reply, nullptr))
{
}

HeldReply &HeldReply::operator=(HeldReply &&other) noexcept
{
    if (this != &other) {
        if (m_reply)
            m_reply->deleteLater();
        m_reply = std::exchange(other.m_reply, nullptr);
    }
    return *this;
}

QCoro::Task<HttpExchangeResult> sendHttp(CancelToken token, QNetworkAccessManager *network, QNetworkRequest request,
    HttpMethod method, QByteArray body, RedirectRule follow)
{
    const QPointer<QNetworkAccessManager> manager = network;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    int redirectsLeft = request.maximumRedirectsAllowed();

    HttpExchangeResult result;
    for (;;) {
        if (!manager)
            co_return HttpExchangeResult {};
        result.reply = HeldReply(method == HttpMethod::Get ? manager->get(request) : manager->post(request, body));
        QNetworkReply *const reply = result.reply.get();
        QCoro::Task<> finished = awaitReply(token, reply);
        co_await finished;
        if (!result.reply)
            co_return HttpExchangeResult {};

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || !isRedirectStatus(status.toInt()) || !reply->hasRawHeader("Location"))
            co_return result;
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode);
        if (!location.isValid() || location.isEmpty())
            co_return result;
        const QUrl target = reply->url().resolved(location);
        const QString scheme = target.scheme();
        if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || !follow(reply->url(), target))
            co_return result;
        if (redirectsLeft <= 0) {
            result.tooManyRedirects = true;
            co_return result;
        }
        --redirectsLeft;

        const int code = status.toInt();
        if (code != 307 && code != 308 && method != HttpMethod::Get) {
            method = HttpMethod::Get;
            body.clear();
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        }
        request.setUrl(target);
    }
}

bool isWholeHttpReply(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && reply.error() == errorForStatus(status.toInt());
}

} // namespace holm

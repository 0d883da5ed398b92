#include "network/HttpExchange.h"

#include "json/Json.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <algorithm>
#include <cstring>
#include <memory>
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

bool carriesNoBody(const QNetworkReply &reply, int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304
        || reply.operation() == QNetworkAccessManager::HeadOperation;
}

// Absent, or nothing but "identity".
bool hasNoContentCoding(const QByteArray &contentEncoding)
{
    const QByteArray codings = contentEncoding.trimmed();
    if (codings.isEmpty())
        return true;
    const QList<QByteArray> parts = codings.split(',');
    return std::all_of(
        parts.begin(), parts.end(), [](const QByteArray &part) { return part.trimmed().toLower() == "identity"; });
}

// The length a Content-Length header declares; none when it is not a length.
// Qt joins a repeated header with ", ": repeats must agree.
std::optional<qint64> declaredLength(const QByteArray &contentLength)
{
    std::optional<qint64> length;
    for (const QByteArray &part : contentLength.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        if (!ok || (length && *length != value))
            return std::nullopt;
        length = value;
    }
    return length;
}

// A request body that Qt may send once. Qt 6.4 sends a request again, on a
// new connection, when the connection it went out on closes or resets before
// the first byte of the reply (QHttpNetworkConnectionChannel's reconnect
// attempts; no request attribute turns them off), so a server that took the
// request and then dropped the connection would see it twice. Before it
// sends again, Qt's HTTP thread asks this thread to rewind the body and
// waits for the answer; refused, the reply fails with ContentReSendError
// instead. Two rewinds stay allowed: one before any byte was read (nothing
// of the request has gone out), and one once the reply's status arrived (Qt
// rewinds for a 307 or 308 even when it does not follow it; sendHttp
// follows such a redirect itself, with a body of its own).
class SendOnceBody : public QIODevice {
public:
    explicit SendOnceBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    // The reply this body goes out with; it owns the body from then on.
    void belongTo(QNetworkReply *reply)
    {
        m_reply = reply;
        setParent(reply);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

    bool seek(qint64 pos) override
    {
        const bool answered = m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (pos < this->pos() && m_started && !answered)
            return false;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, m_bytes.size() - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), std::size_t(count));
        m_started = true;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
};

} // namespace

HeldReply::HeldReply(QNetworkReply *reply, QObject *owner)
    : m_reply(reply)
    , m_owner(owner ? owner : reply)
{
}

HeldReply::~HeldReply()
{
    if (m_owner)
        m_owner->deleteLater();
}

HeldReply::HeldReply(HeldReply &&other) noexcept
    : m_reply(std::exchange(other.m_reply, nullptr))
    , m_owner(std::exchange(other.m_owner, nullptr))
{
}

HeldReply &HeldReply::operator=(HeldReply &&other) noexcept
{
    if (this != &other) {
        if (m_owner)
            m_owner->deleteLater();
        m_reply = std::exchange(other.m_reply, nullptr);
        m_owner = std::exchange(other.m_owner, nullptr);
    }
    return *this;
}

QCoro::Task<HttpExchangeResult> sendHttp(CancelToken token, QNetworkAccessManager *network, QNetworkRequest request,
    HttpMethod method, QByteArray body, RedirectRule follow)
{
    const QPointer<QNetworkAccessManager> manager = network;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A body in a content coding cannot be counted against its declared
    // length once Qt has decoded it (see readWholeHttpBody).
    request.setRawHeader("Accept-Encoding", "identity");
    int redirectsLeft = request.maximumRedirectsAllowed();

    HttpExchangeResult result;
    for (;;) {
        if (!manager)
            co_return HttpExchangeResult {};
        // Qt keeps its open connections per network manager (in the
        // manager's own HTTP thread), so a manager made for this request has
        // none that a server could be closing for idleness: the request opens
        // a connection of its own. As a child of the given manager it goes
        // with it.
        auto *own = new QNetworkAccessManager(manager.data());
        own->setProxy(manager->proxy());
        if (method == HttpMethod::Get) {
            result.reply = HeldReply(own->get(request), own);
        } else {
            auto sendOnce = std::make_unique<SendOnceBody>(body);
            result.reply = HeldReply(own->post(request, sendOnce.get()), own);
            sendOnce.release()->belongTo(result.reply.get());
        }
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

std::optional<QByteArray> readWholeHttpBody(QNetworkReply &reply, CutCheck cutShort)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || reply.error() != errorForStatus(status.toInt()))
        return std::nullopt;
    if (!hasNoContentCoding(reply.rawHeader("Content-Encoding")))
        return std::nullopt;

    QByteArray body = reply.readAll();
    if (carriesNoBody(reply, status.toInt()))
        return body;
    // As in Qt, chunked transfer overrides a Content-Length.
    if (reply.rawHeader("Transfer-Encoding").toLower().contains("chunked"))
        return cutShort(body) ? std::nullopt : std::optional<QByteArray>(std::move(body));
    if (reply.hasRawHeader("Content-Length")) {
        const std::optional<qint64> declared = declaredLength(reply.rawHeader("Content-Length"));
        if (!declared || body.size() != *declared)
            return std::nullopt;
    }
    return body;
}

} // namespace holm

#pragma once

#include "tasks/Tasks.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace holm {

// A reply held until the end of its scope, unless the network manager that
// made it deleted it first (its service closed meanwhile).
class HeldReply {
public:
    HeldReply() = default;
    explicit HeldReply(QNetworkReply *reply);
    ~HeldReply();
    HeldReply(HeldReply &&other) noexcept;
    HeldReply &operator=(HeldReply &&other) noexcept;
    HeldReply(const HeldReply &) = delete;
    HeldReply &operator=(const HeldReply &) = delete;

    QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }
    explicit operator bool() const { return !m_reply.isNull(); }

private:
    QPointer<QNetworkReply> m_reply;
};

enum class HttpMethod { Get, Post };

// Which redirect targets an exchange follows; from is the address that
// answered with the redirect.
using RedirectRule = std::function<bool(const QUrl &from, const QUrl &to)>;

struct HttpExchangeResult {
    // The last reply, finished; empty when the network manager went away.
    HeldReply reply;
    // The chain of redirects was longer than the request allows; the reply
    // is the last redirect.
    bool tooManyRedirects = false;
};

// Sends the request and follows its redirects here rather than in Qt: Qt
// drops the body of every redirect reply while it follows redirects itself,
// even of one it then does not follow (no Location, a refused target). A
// redirect that is not followed is the exchange's answer, body and all.
// Followed as Qt would: 301, 302, 303, 305, 307 and 308 with a Location that
// resolves to an http or https address the rule accepts; 307 and 308 repeat
// the method and body, the others turn into a GET without a body. At most
// request.maximumRedirectsAllowed() are followed.
// Cancelling the token aborts the exchange with TaskCancelled.
QCoro::Task<HttpExchangeResult> sendHttp(CancelToken token, QNetworkAccessManager *network, QNetworkRequest request,
    HttpMethod method, QByteArray body, RedirectRule follow);

// Whether a finished reply is whole: it has an HTTP status, and Qt reports
// no error besides the one it derives from that status. A body cut short
// (a declared length not reached), one whose content encoding does not
// decode, a time-out or abort after the status line all fail this.
bool isWholeHttpReply(const QNetworkReply &reply);

} // namespace holm

#pragma once

#include "tasks/Tasks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace holm {

// A reply held until the end of its scope, unless the network manager that
// made it deleted it first (its service closed meanwhile). The owner, when
// given, is what goes at the end instead: the manager the reply was made by
// for it alone, and the reply with it.
class HeldReply {
public:
    HeldReply() = default;
    explicit HeldReply(QNetworkReply *reply, QObject *owner = nullptr);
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
    QPointer<QObject> m_owner;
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
// Every request asks for the identity content coding (see readWholeHttpBody).
// Servers close connections that stayed idle past a time-out of their own,
// and a request written as the close comes never reaches the server. So no
// request goes out on a kept connection: each goes out on a new connection
// of its own, made by a network manager of its own (Qt keeps its connections
// per manager), which takes the proxy of `network` and goes with it; a
// followed redirect is another such connection. Qt 6.4 cannot be left to
// recover from such a close by itself: a request written after the server's
// reset has arrived is never sent again and waits for its time-out, and over
// HTTP/2 a request on a closing connection fails outright.
// When a connection closes or resets before any byte of the reply, Qt sends
// the request again on a new one. A GET only reads, so the answer to that
// second sending is the exchange's answer. A body is sent once: when the
// connection drops after it went out, the reply fails with
// ContentReSendError and the caller reports one failed exchange.
// Cancelling the token aborts the exchange with TaskCancelled.
QCoro::Task<HttpExchangeResult> sendHttp(CancelToken token, QNetworkAccessManager *network, QNetworkRequest request,
    HttpMethod method, QByteArray body, RedirectRule follow);

// Whether a body that came in chunked transfer shows that it was cut short.
using CutCheck = bool (*)(QByteArrayView body);

// The body of a finished reply when the reply arrived whole, read from it;
// none otherwise. Whole is decided from the bytes, never from which error Qt
// keeps: when the server closes before the end of the body, Qt 6.4 reports
// "remote host closed" on most runs but on others only the error that goes
// with the status, or none at all. So the reply must have an HTTP status, no
// error from Qt besides the one it derives from that status, no content
// coding (the request asked for identity: Qt decompresses only when it
// chose the codings itself, and then drops the Content-Length and never
// checks that the compressed stream ended), and:
// - with a Content-Length, exactly that many bytes of body;
// - in chunked transfer, a body that cutShort does not refuse: Qt 6.4 does
//   not tell whether the last chunk arrived, so the content must show it
//   (a JSON text stopping before its end is cut; a whole one, or bytes that
//   are no JSON at all, like a gateway's error page, are judged as they
//   would be with a Content-Length, where nothing of them is read either way;
//   a whole JSON text followed by a cut cannot be told from a whole reply);
// - otherwise, the bytes up to the close, which ends such a body.
// A status that carries no body (1xx, 204, 304) has none to count.
std::optional<QByteArray> readWholeHttpBody(QNetworkReply &reply, CutCheck cutShort);

} // namespace holm

#pragma once

#include "platform/tasks/Tasks.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace holm {

class SessionTokenStore;

// The one road of the approval client to the account and MFA service: builds
// each request with its headers, sends it, and turns the reply into a JSON
// value or an ApprovalError with the text the user sees.
//
// The bearer token only ever goes to the base address the caller names, and
// a redirect is followed only within the same origin, so it cannot be carried
// to another host or to plain http.
class ApprovalTransport {
public:
    enum class Method { Get, Post };

    struct Config {
        QUrl mfaOrigin;
        QString endpointID;
        // The computer's name as the platform reports it now; may be empty.
        std::function<QString()> computerName;
        std::chrono::milliseconds timeout{std::chrono::seconds(20)};
    };

    ApprovalTransport(QNetworkAccessManager *network, const SessionTokenStore *tokens, Config config);

    // Sends one request and returns the reply's JSON on a 2xx status.
    // Throws ApprovalError for every failure of the exchange and
    // json::JsonError when a 2xx reply is not JSON.
    QCoro::Task<boost::json::value> send(CancelToken token, QUrl base, QString path, Method method,
                                         std::optional<boost::json::value> body, bool authenticated);

    // send(), decoded as the reply record Reply.
    template<typename Reply>
    QCoro::Task<Reply> request(CancelToken token, QUrl base, QString path, Method method,
                               std::optional<boost::json::value> body, bool authenticated)
    {
        // Arguments are never built inside a co_await expression: GCC 12
        // destroys such temporaries twice.
        QCoro::Task<boost::json::value> pending =
            send(std::move(token), std::move(base), std::move(path), method, std::move(body), authenticated);
        const boost::json::value json = co_await pending;
        co_return Reply::decode(json);
    }

    // "Mac" when the platform reports no name.
    QString endpointName() const;

    static QString unreachableText();

private:
    QPointer<QNetworkAccessManager> m_network;
    const SessionTokenStore *m_tokens;
    Config m_config;
};

} // namespace holm

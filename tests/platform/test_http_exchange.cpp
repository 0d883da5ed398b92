// Which connection each exchange goes out on, against a server that keeps
// every connection open for ever, and what stays behind once an exchange is
// over.

#include "TestSupport.h"

#include "network/HttpExchange.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace holm;
using namespace std::chrono_literals;

namespace {

// An HTTP/1.1 server on loopback that answers every request with 200 "ok"
// and keeps the connection for the next one, never closing it. It notes which
// connection each request came on.
class KeepingServer {
public:
    KeepingServer()
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this] {
            while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
                const int number = ++m_connections;
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, number, pending] {
                    *pending += socket->readAll();
                    answerWhole(*socket, number, *pending);
                });
            }
        });
        EXPECT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0));
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(m_listener.serverPort())); }
    // The connection of each request, in the order they came.
    const std::vector<int> &connections() const { return m_requests; }

private:
    void answerWhole(QTcpSocket &socket, int number, QByteArray &pending)
    {
        for (;;) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : pending.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (pending.size() < end + 4 + length)
                return;
            pending.remove(0, end + 4 + length);
            m_requests.push_back(number);
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
        }
    }

    QTcpServer m_listener;
    int m_connections = 0;
    std::vector<int> m_requests;
};

QByteArray exchange(QNetworkAccessManager &network, const QUrl &url, HttpMethod method)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "text/plain");
    const HttpExchangeResult result = test::run(sendHttp(
        CancelToken(), &network, request, method, QByteArray("body"), [](const QUrl &, const QUrl &) { return true; }));
    if (!result.reply)
        return "no reply";
    const std::optional<QByteArray> body = readWholeHttpBody(*result.reply.get(), [](QByteArrayView) { return false; });
    return body.value_or("cut");
}

} // namespace

// A server may close any kept connection when it has been idle long enough,
// and a request written as it does never arrives. So no exchange reuses a
// connection, not even one the server would keep: each GET and POST opens
// its own, one after another and several at once.
TEST(HttpExchange, EveryRequestGoesOutOnAConnectionOfItsOwn)
{
    KeepingServer server;
    QNetworkAccessManager network;
    const HttpMethod methods[] = { HttpMethod::Get, HttpMethod::Post, HttpMethod::Get, HttpMethod::Get,
        HttpMethod::Post, HttpMethod::Post, HttpMethod::Get };
    for (const HttpMethod method : methods)
        EXPECT_EQ(exchange(network, server.url(), method), "ok");

    bool together[2] = { false, false };
    for (bool &done : together) {
        auto one = [](QNetworkAccessManager *network, QUrl url, bool *done) -> QCoro::Task<> {
            QCoro::Task<HttpExchangeResult> pending = sendHttp(CancelToken(), network, QNetworkRequest(url),
                HttpMethod::Get, QByteArray(), [](const QUrl &, const QUrl &) { return true; });
            const HttpExchangeResult result = co_await pending;
            *done = bool(result.reply);
        };
        [[maybe_unused]] auto running = one(&network, server.url(), &done);
    }
    ASSERT_TRUE(test::waitUntil([&] { return together[0] && together[1]; }));

    const std::vector<int> &connections = server.connections();
    ASSERT_EQ(connections.size(), std::size(methods) + 2);
    for (std::size_t i = 0; i < connections.size(); ++i)
        EXPECT_EQ(connections[i], connections.front() + int(i)) << "request " << i;
}

// Each exchange's own network manager lives under the one it was given and
// goes once its result does (at the event loop's next turn), its connection
// and HTTP thread with it.
TEST(HttpExchange, AnExchangesOwnManagerGoesWithItsResult)
{
    KeepingServer server;
    QNetworkAccessManager network;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(exchange(network, server.url(), i % 2 ? HttpMethod::Post : HttpMethod::Get), "ok");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(network.findChildren<QNetworkAccessManager *>().isEmpty());
    }
}

/*
 * Tests the coroutine task helpers. startTask runs a coroutine factory with a CancelToken and
 * returns a TaskHandle, and cancellableSleep and awaitReply throw TaskCancelled once the token is
 * cancelled. Each test records how the coroutine ended in an Outcome and polls the event loop with
 * test::waitUntil until it changes, because completion and cancellation are seen only after the
 * loop resumes the coroutine. The network cases use local QTcpServer instances: one that never
 * answers, and one that sends a fixed HTTP reply.
 */
#include "TestSupport.h"

#include "tasks/Tasks.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace holm;
using namespace std::chrono_literals;

namespace {

// Running is the start value; the coroutines set Finished or Cancelled as they end.
enum class Outcome { Running, Finished, Cancelled };

QCoro::Task<> sleeper(CancelToken token, std::chrono::milliseconds d, Outcome &out)
{
    try {
        co_await cancellableSleep(token, d);
        out = Outcome::Finished;
    } catch (const TaskCancelled &) {
        out = Outcome::Cancelled;
    }
}

} // namespace

TEST(TasksTest, SleepRunsToItsEnd)
{
    Outcome out = Outcome::Running;
    TaskHandle h = startTask([&](CancelToken t) { return sleeper(t, 20ms, out); });
    EXPECT_TRUE(h.isValid());
    // startTask returns before the 20 ms sleep ends, so the outcome is still Running here.
    EXPECT_EQ(out, Outcome::Running);
    ASSERT_TRUE(test::waitUntil([&] { return out != Outcome::Running; }));
    EXPECT_EQ(out, Outcome::Finished);
}

TEST(TasksTest, CancelWakesASleepEarly)
{
    Outcome out = Outcome::Running;
    TaskHandle h = startTask([&](CancelToken t) { return sleeper(t, 1h, out); });
    // The spin lets the task start and suspend in its hour-long sleep, so cancel has to wake a
    // pending timer.
    test::spin(10ms);
    h.cancel();
    // Cancellation is seen after resuming from the event loop, not inside cancel().
    EXPECT_EQ(out, Outcome::Running);
    ASSERT_TRUE(test::waitUntil([&] { return out != Outcome::Running; }));
    EXPECT_EQ(out, Outcome::Cancelled);
    EXPECT_TRUE(h.isCancelled());
}

TEST(TasksTest, SleepAfterCancelThrowsAtOnce)
{
    CancelToken token;
    // The token is cancelled before the coroutine starts, so cancellableSleep throws at its first
    // await and the coroutine ends inside the call, without the event loop.
    token.state()->cancel();
    Outcome out = Outcome::Running;
    [[maybe_unused]] auto task = sleeper(token, 1h, out);
    EXPECT_EQ(out, Outcome::Cancelled);
}

TEST(TasksTest, HandlesCompareByTask)
{
    TaskHandle a = startTask([](CancelToken) -> QCoro::Task<> { co_return; });
    TaskHandle b = startTask([](CancelToken) -> QCoro::Task<> { co_return; });
    TaskHandle copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_FALSE(a == b);
    // Two handles of no task compare equal.
    EXPECT_EQ(TaskHandle(), TaskHandle());
    TaskHandle().cancel();  // a handle of no task ignores cancel
}

namespace {

// A server that accepts and never answers, so a reply stays pending.
class SilentServer {
public:
    SilentServer()
    {
        // Listening without a port lets the system pick one on loopback; url() reads it back
        // through serverPort().
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // Accepted sockets are kept and never read or written, so the request gets no response
            // and the reply stays pending.
            while (auto *s = server.nextPendingConnection())
                sockets.append(s);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/stall").arg(server.serverPort())); }
    QTcpServer server;
    QList<QTcpSocket *> sockets;
};

QCoro::Task<> fetch(CancelToken token, QNetworkReply *reply, Outcome &out)
{
    try {
        co_await awaitReply(token, reply);
        out = Outcome::Finished;
    } catch (const TaskCancelled &) {
        out = Outcome::Cancelled;
    }
}

} // namespace

TEST(TasksTest, CancelAbortsAPendingReply)
{
    SilentServer server;
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(server.url())));
    Outcome out = Outcome::Running;
    TaskHandle h = startTask([&](CancelToken t) { return fetch(t, reply.get(), out); });
    // Waiting for the connection makes sure the request has reached the server before cancel.
    ASSERT_TRUE(test::waitUntil([&] { return !server.sockets.isEmpty(); }));
    EXPECT_EQ(out, Outcome::Running);
    h.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return out != Outcome::Running; }));
    EXPECT_EQ(out, Outcome::Cancelled);
    // Cancel aborts the reply itself, not only the coroutine, so the reply is finished with
    // OperationCanceledError.
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

TEST(TasksTest, AwaitedReplyFinishesNormally)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            // Content-Length 2 and Connection: close let the reply finish as soon as the two body
            // bytes arrive.
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            s->disconnectFromHost();
        });
    });
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())))));
    Outcome out = Outcome::Running;
    // The handle is discarded, yet the task still runs to its end.
    startTask([&](CancelToken t) { return fetch(t, reply.get(), out); });
    ASSERT_TRUE(test::waitUntil([&] { return out != Outcome::Running; }));
    EXPECT_EQ(out, Outcome::Finished);
    EXPECT_EQ(reply->readAll(), QByteArray("ok"));
}

TEST(TestSupportTest, RunReturnsValuesAndRethrows)
{
    auto value = []() -> QCoro::Task<int> {
        CancelToken token;
        co_await cancellableSleep(token, 5ms);
        co_return 42;
    };
    // test::run drives the task to its end and returns its value, and an exception thrown in the
    // coroutine comes back out of run.
    EXPECT_EQ(test::run(value()), 42);
    auto failing = []() -> QCoro::Task<> {
        CancelToken token;
        co_await cancellableSleep(token, 5ms);
        throw std::runtime_error("boom");
    };
    EXPECT_THROW(test::run(failing()), std::runtime_error);
}

/*
 * Sits a listening socket between a client and a server on the same host, and delays every byte
 * and every connection end by half the given round trip in each direction. Each accepted client
 * socket gets a Pipe. The Pipe opens its own socket to the real host and port and owns two Lanes,
 * one per direction. A Lane queues closures stamped with their due time and runs them in order
 * from one single-shot timer, so bytes and ends come out in the order they went in. Bytes that
 * reach the server side before its socket has connected are held and flushed on connect.
 */
#include "DelayedLink.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>

namespace holm::test {

namespace {

using Clock = std::chrono::steady_clock;

// One direction of one connection: what was sent, in the order it was sent,
// each delivered once the one-way delay has passed since.
class Lane : public QObject {
public:
    Lane(std::chrono::milliseconds delay, QObject *parent)
        : QObject(parent)
        , m_delay(delay)
    {
        // Single-shot, because the timer is re-armed by hand for whatever item is now at the front
        // of the queue.
        m_timer.setSingleShot(true);
        // A precise timer keeps Qt from stretching the wait, which would add visibly to delays of
        // a few milliseconds.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { deliver(); });
    }

    // Every item gets the same delay, so due times rise along the queue and only the front needs a
    // timer. If the timer is already running, it is set for an earlier front and is left alone.
    void push(std::function<void()> arrival)
    {
        m_due.emplace_back(Clock::now() + m_delay, std::move(arrival));
        if (!m_timer.isActive())
            schedule();
    }

private:
    void deliver()
    {
        // Runs every item already due. For example, with a 50 ms delay and pushes at 0 and 10 ms,
        // the timer at 50 ms runs the first item and re-arms for 10 ms more.
        while (!m_due.empty() && m_due.front().first <= Clock::now()) {
            // Moved out and popped before the call, so the queue holds no half-run item if the
            // call itself pushes more work.
            const std::function<void()> arrival = std::move(m_due.front().second);
            m_due.pop_front();
            arrival();
        }
        schedule();
    }

    void schedule()
    {
        if (m_due.empty())
            return;
        // Rounds up, so the timer never fires before the front is due. A front that is already
        // overdue gives a negative value, which is clamped to zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_due.front().first - Clock::now());
        m_timer.start(std::max(left, std::chrono::milliseconds(0)));
    }

    std::chrono::milliseconds m_delay;
    QTimer m_timer;
    std::deque<std::pair<Clock::time_point, std::function<void()>>> m_due;
};

// One connection through the link.
class Pipe : public QObject {
public:
    // Takes ownership of the accepted client socket and starts connecting to the server at once.
    // Whatever the client sends meanwhile passes through its lane and waits in m_early.
    Pipe(QTcpSocket *client, const QHostAddress &host, quint16 port, std::chrono::milliseconds oneWay, wire::Drop ends,
        QObject *parent)
        : QObject(parent)
        , m_client(client)
        , m_server(new QTcpSocket(this))
        , m_toServer(new Lane(oneWay, this))
        , m_toClient(new Lane(oneWay, this))
        , m_ends(ends)
    {
        m_client->setParent(this);
        QObject::connect(m_server, &QTcpSocket::connected, this, [this] {
            // Flushes the bytes that arrived before the connection was up, then passes on a client
            // close that also arrived early.
            m_server->write(std::exchange(m_early, {}));
            if (m_clientClosed)
                m_server->disconnectFromHost();
        });
        QObject::connect(m_client, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_client->readAll();
            m_toServer->push([this, bytes] { arriveAtServer(bytes); });
        });
        QObject::connect(m_client, &QTcpSocket::disconnected, this, [this] {
            // The close travels the same lane as the client's bytes, so it can never overtake data
            // sent before it.
            m_toServer->push([this] {
                m_clientClosed = true;
                if (m_server->state() == QAbstractSocket::ConnectedState)
                    m_server->disconnectFromHost();
            });
        });
        QObject::connect(m_server, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_server->readAll();
            m_toClient->push([this, bytes] {
                if (m_client)
                    m_client->write(bytes);
            });
        });
        QObject::connect(m_server, &QTcpSocket::disconnected, this, [this] {
            // Set at once, not after the delay: the server has closed now, so bytes that reach it
            // later must find it closed even though the client has not heard yet.
            m_serverGone = true;
            m_toClient->push([this] { endClient(m_ends); });
        });
        m_server->connectToHost(host, port);
    }

private:
    void arriveAtServer(const QByteArray &bytes)
    {
        if (m_serverGone) {
            // Bytes for a closed connection: the server's system answers
            // them with a reset.
            m_toClient->push([this] { endClient(wire::Drop::Reset); });
            return;
        }
        // Not yet connected: kept until the connected handler writes it out.
        if (m_server->state() == QAbstractSocket::ConnectedState)
            m_server->write(bytes);
        else
            m_early += bytes;
    }

    void endClient(wire::Drop how)
    {
        // m_client is a QPointer, so a client socket that is already destroyed reads as null here
        // instead of dangling.
        if (m_client && m_client->state() == QAbstractSocket::ConnectedState)
            wire::dropConnection(*m_client, how);
    }

    QPointer<QTcpSocket> m_client;
    QTcpSocket *m_server;
    Lane *m_toServer;
    Lane *m_toClient;
    wire::Drop m_ends;
    QByteArray m_early;
    bool m_serverGone = false;
    bool m_clientClosed = false;
};

} // namespace

// The round trip is split evenly; for example, 100 ms gives 50 ms each way.
DelayedLink::DelayedLink(
    QHostAddress host, quint16 port, std::chrono::milliseconds roundTrip, wire::Drop ends, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_oneWay(roundTrip / 2)
    , m_ends(ends)
{
    QObject::connect(&m_listener, &QTcpServer::newConnection, this, [this] { accept(); });
    // Port 0 lets the system choose a free port; in() reports whichever port was taken.
    if (!m_listener.listen(m_host, 0))
        throw std::runtime_error("the delayed link cannot listen");
}

QUrl DelayedLink::in(const QUrl &fakeBase) const
{
    QUrl url = fakeBase;
    url.setHost(m_host.toString());
    url.setPort(m_listener.serverPort());
    return url;
}

void DelayedLink::accept()
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket *client = m_listener.nextPendingConnection())
        new Pipe(client, m_host, m_port, m_oneWay, m_ends, this);
}

} // namespace holm::test

/*
 * Builds raw HTTP/1.1 response bytes for tests that write exact wire data, including tables of
 * complete framings and of framings cut short. It also keeps per-socket state for the fakes: an
 * idle timer child found by object name, a connection number stored as a property, and how a
 * connection is dropped. Call requestArrived when a request comes in and awaitNextRequest after
 * replying, so an idle connection is dropped only between requests.
 */
#include "HttpWire.h"

#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

#include <sys/socket.h>

namespace holm::test::wire {

namespace {

const QByteArray kJson("application/json");

const QString kIdleClock = QStringLiteral("idleClock");

// The size is hex without padding; a 26-byte part becomes "1a\r\n", the part, then "\r\n".
QByteArray chunk(const QByteArray &part)
{
    return QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
}

} // namespace

QByteArray reply(int status, const Headers &headers, const QByteArray &body)
{
    // The reason phrase is always "Status", and no framing header is added, so the caller's
    // headers alone decide how the body ends.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out + "\r\n" + body;
}

QByteArray withLength(int status, const QByteArray &body, qint64 declared)
{
    return reply(status, { { "Content-Type", kJson }, { "Content-Length", QByteArray::number(declared) } }, body);
}

QByteArray chunked(int status, const QList<QByteArray> &parts, bool lastChunk)
{
    QByteArray body;
    for (const QByteArray &part : parts)
        body += chunk(part);
    if (lastChunk)
        body += "0\r\n\r\n";
    return reply(status, { { "Content-Type", kJson }, { "Transfer-Encoding", "chunked" } }, body);
}

// With a 20-byte body: the first shape declares 30 and sends 20; the second declares 20 and sends
// 10; the third announces chunk "14" and sends 10 bytes; the fourth sends a 10-byte chunk with no
// terminating zero chunk.
const Shape kCutShapes[4] = {
    { "declaredLengthNotReached",
        [](int status, const QByteArray &body) { return withLength(status, body, body.size() + 10); }, false },
    { "declaredLengthCutInsideTheBody",
        [](int status, const QByteArray &body) { return withLength(status, body.left(body.size() / 2), body.size()); },
        false },
    { "chunkedCutInsideAChunk",
        [](int status, const QByteArray &body) {
            // The chunk announces the whole body; half of it follows.
            return reply(status, { { "Content-Type", kJson }, { "Transfer-Encoding", "chunked" } },
                QByteArray::number(body.size(), 16) + "\r\n" + body.left(body.size() / 2));
        },
        false },
    { "chunkedCutBeforeTheLastChunks",
        [](int status, const QByteArray &body) { return chunked(status, { body.left(body.size() / 2) }, false); },
        false },
};

// The last member is true only for the shapes whose framing ends exactly with the body;
// close-delimited ends only when the connection closes.
const Shape kWholeShapes[3] = {
    { "exactLength", [](int status, const QByteArray &body) { return withLength(status, body, body.size()); }, true },
    { "chunked",
        [](int status, const QByteArray &body) {
            return chunked(status, { body.left(body.size() / 2), body.mid(body.size() / 2) }, true);
        },
        true },
    { "closeDelimited",
        [](int status, const QByteArray &body) {
            return reply(status, { { "Content-Type", kJson }, { "Connection", "close" } }, body);
        },
        false },
};

void dropConnection(QTcpSocket &socket, Drop how)
{
    if (how == Drop::Reset) {
        // SO_LINGER with a zero timeout makes the close send a reset instead of an orderly
        // shutdown.
        const linger abortive { 1, 0 };
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    socket.disconnectFromHost();
}

void awaitNextRequest(QTcpSocket &socket, const IdleClose &idle)
{
    auto *clock = socket.findChild<QTimer *>(kIdleClock, Qt::FindDirectChildrenOnly);
    if (!clock) {
        clock = new QTimer(&socket);
        clock->setObjectName(kIdleClock);
        clock->setSingleShot(true);
        clock->setTimerType(Qt::PreciseTimer);
    }
    // Removes the timeout connection from any earlier reply, so only one drop fires, and it uses
    // the current drop mode; start then restarts the countdown.
    clock->disconnect();
    QObject::connect(clock, &QTimer::timeout, &socket, [&socket, how = idle.how] { dropConnection(socket, how); });
    clock->start(idle.after);
}

int connectionNumber(QTcpSocket &socket, int &count)
{
    const char *const key = "holmConnectionNumber";
    const QVariant known = socket.property(key);
    // Later requests on a socket reuse its stored number; only a socket's first request increments
    // the shared count.
    if (known.isValid())
        return known.toInt();
    socket.setProperty(key, ++count);
    return count;
}

bool saysClose(const Headers &headers)
{
    for (const auto &[name, value] : headers) {
        // The name match ignores case and the value is trimmed and lowercased, so " Close "
        // counts, but a list such as "keep-alive, close" does not.
        if (name.compare("Connection", Qt::CaseInsensitive) == 0 && value.trimmed().toLower() == "close")
            return true;
    }
    return false;
}

void requestArrived(QTcpSocket &socket)
{
    if (auto *clock = socket.findChild<QTimer *>(kIdleClock, Qt::FindDirectChildrenOnly))
        clock->stop();
}

} // namespace holm::test::wire

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <chrono>

class QTcpSocket;

namespace holm::test::wire {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A reply exactly as it goes over the connection: status line, headers,
// blank line, then the body bytes as given (no length added, and no
// "Connection" header unless given).
QByteArray reply(int status, const Headers &headers, const QByteArray &body);

// The body behind a Content-Length of `declared`, however many bytes that is.
QByteArray withLength(int status, const QByteArray &body, qint64 declared);

// The body in chunked transfer, one chunk per part, ending with the last
// (zero-size) chunk only when `lastChunk` is set.
QByteArray chunked(int status, const QList<QByteArray> &parts, bool lastChunk);

// A reply whose shape decides whether its body arrives whole. A server
// keeps the connection for the next request after a reply whose framing
// ends with its bytes, and closes it after the others.
struct Shape {
    const char *name;
    QByteArray (*wire)(int status, const QByteArray &body);
    bool keepsConnection;
};

// Replies that end before their body does: a Content-Length that the bytes
// never reach (every byte of the body sent, or half of it), and chunked
// transfer that ends inside a chunk or between two chunks. Each body is cut
// before its text's end, except where a declared length is not reached.
extern const Shape kCutShapes[4];

// Whole replies: exactly the declared length and chunked with its last
// chunk (the connection stays open after both), and a body without a length
// that the close ends ("Connection: close").
extern const Shape kWholeShapes[3];

// How a server gives up on a connection: an orderly close (FIN), or a reset
// (RST, as SO_LINGER 0 makes one).
enum class Drop { Close, Reset };

void dropConnection(QTcpSocket &socket, Drop how);

// How long a server keeps a connection open between a reply and the next
// request, and how it closes it then. Node's HTTP server waits 5 s; proxies
// anywhere from 1 to 75 s.
struct IdleClose {
    std::chrono::milliseconds after { 5000 };
    Drop how = Drop::Close;
};

// The idle clock of a kept connection: it runs from the end of a reply
// until the next request comes in, and closes the connection when it runs
// out first. A request still on its way when it does never reaches the
// server, as with a real one.
void awaitNextRequest(QTcpSocket &socket, const IdleClose &idle);
void requestArrived(QTcpSocket &socket);

// Which of a server's connections the socket is, numbered from 1 in the
// order the server first read a request from them; `count` is the server's
// tally.
int connectionNumber(QTcpSocket &socket, int &count);

// Whether a reply with these headers ends its connection ("Connection: close").
bool saysClose(const Headers &headers);

} // namespace holm::test::wire

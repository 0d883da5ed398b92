#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

class QTcpSocket;

namespace holm::test::wire {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A reply exactly as it goes over the connection: status line, headers,
// blank line, then the body bytes as given (no length added). The fakes close
// the connection after such a reply, and the reply says so with
// "Connection: close" (added unless given): a client that sent its next
// request on that connection would find it closed, and a request is never
// sent twice.
QByteArray reply(int status, const Headers &headers, const QByteArray &body);

// The body behind a Content-Length of `declared`, however many bytes that is.
QByteArray withLength(int status, const QByteArray &body, qint64 declared);

// The body in chunked transfer, one chunk per part, ending with the last
// (zero-size) chunk only when `lastChunk` is set.
QByteArray chunked(int status, const QList<QByteArray> &parts, bool lastChunk);

// A reply whose shape decides whether its body arrives whole; the server
// closes the connection after writing it.
struct Shape {
    const char *name;
    QByteArray (*wire)(int status, const QByteArray &body);
};

// Replies that end before their body does: a Content-Length that the bytes
// never reach (every byte of the body sent, or half of it), and chunked
// transfer that ends inside a chunk or between two chunks. Each body is cut
// before its text's end, except where a declared length is not reached.
extern const Shape kCutShapes[4];

// Whole replies: exactly the declared length, chunked with its last chunk,
// and a body without a length that the close ends.
extern const Shape kWholeShapes[3];

// How a server gives up on a request it has read, before any byte of its
// reply: an orderly close (FIN), or a reset (RST, as SO_LINGER 0 makes one).
enum class Drop { Close, Reset };

void dropConnection(QTcpSocket &socket, Drop how);

} // namespace holm::test::wire

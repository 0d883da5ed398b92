#pragma once

#include "HttpWire.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

namespace holm::test {

// A link with a round trip between a client and a fake on loopback: it
// listens on the fake's own host and carries every connection's bytes, and each end of
// a connection, to the other side after half the round trip. So a server's
// idle close reaches the client late, as it does over a network, and a
// request the client writes meanwhile reaches a connection the server has
// closed, which answers it with a reset. A server's end is carried as `ends`
// (Qt reads a reset and an orderly close alike, so the link cannot tell
// them apart itself).
class DelayedLink : public QObject {
    Q_OBJECT
public:
    DelayedLink(QHostAddress host, quint16 port, std::chrono::milliseconds roundTrip, wire::Drop ends,
        QObject *parent = nullptr);

    // The address to give the client in place of the fake's: the same host,
    // the link's port.
    QUrl in(const QUrl &fakeBase) const;

private:
    void accept();

    QHostAddress m_host;
    quint16 m_port;
    std::chrono::milliseconds m_oneWay;
    wire::Drop m_ends;
    QTcpServer m_listener;
};

} // namespace holm::test

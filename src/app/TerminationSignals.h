#pragma once

#include <QObject>

class QSocketNotifier;

namespace holm {

// The end of the session (SIGHUP), a plain kill (SIGTERM) and Ctrl+C in a
// terminal (SIGINT) end the program as its quit button does: the event loop
// returns and everything is torn down in order, so the data folder's lock
// and the hand-over socket go with it instead of waiting to be found stale.
// A signal handler may only do what is safe in a signal handler: it writes
// the signal's number into a pipe, and the event loop reads it from there.
// One at a time per process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    // Gives the three signals back their default action.
    ~TerminationSignals() override;

    // Whether one of the signals has arrived; a signal read before the
    // event loop runs cannot quit it, so the caller asks before it starts.
    bool received() const { return m_received; }

Q_SIGNALS:
    // Emitted from the event loop once per signal read.
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_received = false;
};

} // namespace holm

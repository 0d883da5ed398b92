#pragma once

#include "tasks/Tasks.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace holm {

// Clears a one-line status text a fixed time after it was set. Keyed by the
// text: a change to another text (or to none) cancels the pending clearing
// and starts over; the same text set again changes nothing, so it does not
// extend its time; a text cleared or replaced meanwhile is left alone.
class StatusAutoClear final : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<std::optional<QString>()>;
    using Clearer = std::function<void()>;
    // Waits the delay; throws TaskCancelled when the token is cancelled first.
    using Sleeper = std::function<QCoro::Task<>(CancelToken, std::chrono::milliseconds)>;

    // Sleeper: none waits on the event loop's clock (cancellableSleep).
    StatusAutoClear(Reader read, Clearer clear, std::chrono::milliseconds delay, QObject *parent = nullptr,
                    Sleeper sleep = {});
    ~StatusAutoClear() override;

    // Starts watching (when the window content is first shown) with a run
    // for the current value.
    void start();
    // To be called whenever the watched value may have changed.
    void valueChanged();

private:
    void restart();
    QCoro::Task<> run(CancelToken token, std::chrono::milliseconds delay);

    Reader m_read;
    Clearer m_clear;
    std::chrono::milliseconds m_delay;
    Sleeper m_sleep;
    std::optional<QString> m_watched;
    TaskHandle m_task;
    bool m_started = false;
};

} // namespace holm

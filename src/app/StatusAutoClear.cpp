#include "app/StatusAutoClear.h"

#include <QPointer>

namespace holm {

StatusAutoClear::StatusAutoClear(Reader read, Clearer clear, std::chrono::milliseconds delay, QObject *parent,
                                 Sleeper sleep)
    : QObject(parent), m_read(std::move(read)), m_clear(std::move(clear)), m_delay(delay), m_sleep(std::move(sleep))
{
    if (!m_sleep)
        m_sleep = [](CancelToken token, std::chrono::milliseconds duration) {
            return cancellableSleep(std::move(token), duration);
        };
}

StatusAutoClear::~StatusAutoClear()
{
    m_task.cancel();
}

void StatusAutoClear::start()
{
    if (m_started)
        return;
    m_started = true;
    m_watched = m_read();
    restart();
}

void StatusAutoClear::valueChanged()
{
    if (!m_started)
        return;
    const std::optional<QString> value = m_read();
    if (value == m_watched)
        return;
    m_watched = value;
    restart();
}

void StatusAutoClear::restart()
{
    m_task.cancel();
    m_task = startTask([this](CancelToken token) { return run(std::move(token), m_delay); });
}

QCoro::Task<> StatusAutoClear::run(CancelToken token, std::chrono::milliseconds delay)
{
    const std::optional<QString> shown = m_read();
    if (!shown)
        co_return;
    QPointer<StatusAutoClear> self(this);
    try {
        co_await m_sleep(token, delay);
    } catch (...) {
        // Cancelled: the value changed meanwhile, and its own run decides.
        co_return;
    }
    if (!self || token.isCancelled())
        co_return;
    const std::optional<QString> now = m_read();
    if (now && *now == *shown)
        m_clear();
}

} // namespace holm

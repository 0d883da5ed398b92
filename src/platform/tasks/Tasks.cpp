#include "Tasks.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>

namespace holm {

namespace {

// Resumes the awaiting coroutine once: when the timer fires or the token is
// cancelled, whichever comes first. The timer and connection live in a
// guard object owned by the awaiter, so nothing fires after resumption.
class SleepAwaiter {
public:
    SleepAwaiter(CancelToken token, std::chrono::milliseconds duration)
        : m_token(std::move(token))
        , m_duration(duration)
    {
    }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_guard = std::make_unique<QObject>();
        m_timer = new QTimer(m_guard.get());
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        auto resume = [this, handle]() {
            if (m_resumed)
                return;
            m_resumed = true;
            m_timer->stop();
            // Resume from the event loop, not from inside cancel()'s caller,
            // and through an object that outlives this awaiter.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); },
                                      Qt::QueuedConnection);
        };
        QObject::connect(m_timer, &QTimer::timeout, m_guard.get(), resume);
        QObject::connect(m_token.state(), &CancelState::cancelRequested, m_guard.get(), resume);
        m_timer->start(m_duration);
    }

    void await_resume() const
    {
        if (m_token.isCancelled())
            throw TaskCancelled();
    }

private:
    CancelToken m_token;
    std::chrono::milliseconds m_duration;
    std::unique_ptr<QObject> m_guard;
    QTimer *m_timer = nullptr;
    bool m_resumed = false;
};

class ReplyAwaiter {
public:
    ReplyAwaiter(CancelToken token, QNetworkReply *reply)
        : m_token(std::move(token))
        , m_reply(reply)
    {
    }

    bool await_ready() const noexcept { return m_reply->isFinished() || m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_guard = std::make_unique<QObject>();
        QPointer<QNetworkReply> reply = m_reply;
        auto resume = [this, handle]() {
            if (m_resumed)
                return;
            m_resumed = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); },
                                      Qt::QueuedConnection);
        };
        QObject::connect(m_reply, &QNetworkReply::finished, m_guard.get(), resume);
        QObject::connect(m_token.state(), &CancelState::cancelRequested, m_guard.get(), [reply, resume]() {
            // abort() emits finished, which resumes; resume directly as well in
            // case the reply had already gone.
            if (reply)
                reply->abort();
            resume();
        });
    }

    void await_resume() const
    {
        if (m_token.isCancelled()) {
            if (m_reply && !m_reply->isFinished())
                m_reply->abort();
            throw TaskCancelled();
        }
    }

private:
    CancelToken m_token;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QObject> m_guard;
    bool m_resumed = false;
};

} // namespace

QCoro::Task<> cancellableSleep(CancelToken token, std::chrono::milliseconds duration)
{
    co_await SleepAwaiter(token, duration);
}

QCoro::Task<> awaitReply(CancelToken token, QNetworkReply *reply)
{
    co_await ReplyAwaiter(token, reply);
}

} // namespace holm

#pragma once

#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <memory>

namespace holm {

// Thrown inside a task by the awaiting helpers when its handle was cancelled.
class TaskCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "task cancelled"; }
};

class CancelState final : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelRequested();
    }
Q_SIGNALS:
    void cancelRequested();

private:
    bool m_cancelled = false;
};

// What a running task sees of its handle: whether it was cancelled.
class CancelToken {
public:
    CancelToken()
        : m_state(std::make_shared<CancelState>())
    {
    }
    bool isCancelled() const { return m_state->isCancelled(); }
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw TaskCancelled();
    }
    CancelState *state() const { return m_state.get(); }
    std::shared_ptr<CancelState> shared() const { return m_state; }

private:
    std::shared_ptr<CancelState> m_state;
};

// The handle of one main-thread task. Cancelling it wakes a pending
// cancellableSleep or aborts a pending awaited reply; the task sees the
// cancellation when it resumes. A default handle refers to no task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(CancelToken token)
        : m_token(std::move(token)), m_valid(true)
    {
    }
    bool isValid() const { return m_valid; }
    void cancel() const
    {
        if (m_valid)
            m_token.state()->cancel();
    }
    bool isCancelled() const { return m_valid && m_token.isCancelled(); }
    const CancelToken &token() const { return m_token; }
    bool operator==(const TaskHandle &other) const
    {
        return m_valid == other.m_valid && (!m_valid || m_token.state() == other.m_token.state());
    }

private:
    CancelToken m_token;
    bool m_valid = false;
};

// Starts fn(token) as a main-thread coroutine and returns its handle.
// fn must return QCoro::Task<>; exceptions must be caught inside it.
template<typename Fn>
TaskHandle startTask(Fn &&fn)
{
    CancelToken token;
    TaskHandle handle(token);
    // The task runs on by itself once started; dropping the Task object detaches it.
    [[maybe_unused]] auto task = fn(token);
    return handle;
}

// Sleeps for the duration on the main loop. Throws TaskCancelled when the
// token is already cancelled or becomes cancelled while sleeping.
QCoro::Task<> cancellableSleep(CancelToken token, std::chrono::milliseconds duration);

// Awaits the reply's end. Cancelling the token aborts the reply, and then
// TaskCancelled is thrown. The caller keeps ownership of the reply.
QCoro::Task<> awaitReply(CancelToken token, QNetworkReply *reply);

} // namespace holm

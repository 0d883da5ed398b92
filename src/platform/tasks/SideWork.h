#pragma once

#include <QtGlobal>

#include <future>

namespace holm {

// One piece of work on another core while the caller does its own: a part of
// a large file hashed while the next part is read and sealed. A piece too
// small to repay a thread runs at once on the caller's thread. Starting the
// next piece first waits for the last, so pieces fed to one hash reach it in
// order; wait() rethrows what the work threw, and the destructor waits too,
// so the work never outlives the buffers it reads.
class SideWork {
public:
    static constexpr qsizetype kWorthAThread = qsizetype(256) << 10;

    SideWork() = default;
    SideWork(const SideWork &) = delete;
    SideWork &operator=(const SideWork &) = delete;
    ~SideWork()
    {
        if (m_pending.valid())
            m_pending.wait();
    }

    template <typename Work> void start(qsizetype size, Work work)
    {
        wait();
        if (size >= kWorthAThread)
            m_pending = std::async(std::launch::async, std::move(work));
        else
            work();
    }

    void wait()
    {
        if (m_pending.valid())
            m_pending.get();
    }

private:
    std::future<void> m_pending;
};

} // namespace holm

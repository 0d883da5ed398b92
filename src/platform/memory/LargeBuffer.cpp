#include "memory/LargeBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include <boost/json/memory_resource.hpp>

namespace holm {

namespace {

// At and above glibc's largest mmap threshold every block is its own
// mapping, so the advice never touches the shared heap.
constexpr qsizetype kHugePageThreshold = qsizetype(32) << 20;

class HugePageResource final : public boost::json::memory_resource {
    void *do_allocate(std::size_t size, std::size_t) override
    {
        void *block = ::operator new(size);
        adviseHugePages(block, qsizetype(size));
        return block;
    }
    void do_deallocate(void *block, std::size_t, std::size_t) override { ::operator delete(block); }
    bool do_is_equal(const memory_resource &other) const noexcept override { return this == &other; }
};

} // namespace

boost::json::storage_ptr largeBufferStorage()
{
    static const boost::json::storage_ptr storage = boost::json::make_shared_resource<HugePageResource>();
    return storage;
}

namespace {

// Gives the advice for the whole pages inside the range; the pages the range
// only partly covers may hold other data and are left alone.
void adviseWholePages(void *data, qsizetype size, int advice)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(size)) & ~(page - 1);
    if (last > first)
        (void)madvise(reinterpret_cast<void *>(first), last - first, advice);
}

} // namespace

void adviseHugePages(void *data, qsizetype size)
{
    // Only advice: where huge pages are off or refused, plain pages serve.
    if (size >= kHugePageThreshold)
        adviseWholePages(data, size, MADV_HUGEPAGE);
}

void releasePages(void *data, qsizetype size)
{
    if (size >= kHugePageThreshold / 8)
        adviseWholePages(data, size, MADV_DONTNEED);
}

QByteArray uninitializedBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
    adviseHugePages(buffer.data(), size);
    return buffer;
}

} // namespace holm

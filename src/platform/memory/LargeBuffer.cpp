#include "memory/LargeBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace holm {

namespace {

// At and above glibc's largest mmap threshold every block is its own
// mapping, so the advice never touches the shared heap.
constexpr qsizetype kHugePageThreshold = qsizetype(32) << 20;

} // namespace

void adviseHugePages(void *data, qsizetype size)
{
    if (size < kHugePageThreshold)
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(size)) & ~(page - 1);
    // Only advice: where huge pages are off or refused, plain pages serve.
    if (last > first)
        (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

QByteArray uninitializedBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
    adviseHugePages(buffer.data(), size);
    return buffer;
}

} // namespace holm

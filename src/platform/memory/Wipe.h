#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <new>

namespace holm {

// Zeroes memory that held decrypted bytes, in a way the compiler keeps even
// though the memory is about to be freed.
void wipe(void *data, std::size_t size);

// Zeroes the whole allocation of an array that held decrypted bytes (its
// spare capacity too) and drops it, when this is its last holder; an array
// still shared is left to the holder that lets go of it last.
void wipe(QByteArray &bytes);

// For containers that hold decrypted bytes: what they give back to the heap,
// growing or going, is zeroed first.
template <typename T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U> WipingAllocator(const WipingAllocator<U> &) noexcept { }
    T *allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *block, std::size_t n) noexcept
    {
        wipe(block, n * sizeof(T));
        std::allocator<T>().deallocate(block, n);
    }
    template <typename U> bool operator==(const WipingAllocator<U> &) const noexcept { return true; }
};

} // namespace holm

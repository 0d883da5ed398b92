#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <new>
#include <string>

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

// Bytes that are zeroed when they go back to the heap, as the string grows
// and when it goes: decrypted text, keys and secrets. Up to 15 bytes sit in
// the object itself, where no allocator sees them; a holder of so few that
// matter reserves more first (or zeroes them itself).
using WipedBytes = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

} // namespace holm

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zok::detail {

// Allocator handing out storage aligned to Alignment bytes (a power of two,
// at least the alignment of a pointer); throws std::bad_alloc on failure.
template <typename T, std::size_t Alignment>
struct AlignedAllocator {
    static_assert(Alignment >= alignof(void*) && (Alignment & (Alignment - 1)) == 0,
                  "alignment must be a power of two of at least pointer size");
    using value_type = T;

    template <typename U>
    struct rebind {
        using other = AlignedAllocator<U, Alignment>;
    };

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = nullptr;
        if (posix_memalign(&p, Alignment, n * sizeof(T) == 0 ? Alignment : n * sizeof(T)) != 0) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <typename U>
    bool operator==(const AlignedAllocator<U, Alignment>&) const noexcept {
        return true;
    }
};

// Fixed array of N elements on a 256-byte boundary; trivially copyable.
template <typename T, std::size_t N>
struct alignas(256) AlignedArray : std::array<T, N> {};

// Ring degree of every library polynomial, and one polynomial modulo one prime.
inline constexpr uint64_t kDegree = 4096;
using Poly = AlignedArray<unsigned long, kDegree>;
// Bytes of one residue array.
inline constexpr std::size_t kPolyBytes = kDegree * sizeof(unsigned long);

} // namespace zok::detail

/*
 * Replaces the global operator new and delete so tests can read the largest single heap request
 * made since the last reset; helper note keeps a running maximum in one atomic shared by every
 * allocation.
 */
#include "AllocationProbe.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> largest{0};

void note(std::size_t bytes) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends once another thread has
    // stored a value at least as large or this store succeeds.
    while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {}
}
} // namespace

namespace hemtest {
std::size_t largestAllocation() { return largest.load(); }
void resetLargestAllocation() { largest.store(0); }
} // namespace hemtest

void* operator new(std::size_t bytes) {
    note(bytes);
    // A request of zero bytes still asks malloc for one byte, so a successful new never returns
    // null.
    if (void* p = std::malloc(std::max<std::size_t>(bytes, 1))) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t bytes, std::align_val_t alignment) {
    note(bytes);
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller requested
    // alignments are raised to it.
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&p, align, std::max<std::size_t>(bytes, 1)) == 0) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Aligned blocks come from posix_memalign, whose memory is released with free like the plain ones.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

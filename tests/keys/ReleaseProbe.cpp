/*
 * Replaces the global operator new and delete so that every heap block is taken with
 * posix_memalign and given back with free. While a watch is on, each block passed to operator
 * delete is searched for the watched byte patterns just before it is freed, and the blocks that
 * hold one are counted. watchFor stores the patterns and clears the count before it turns watching
 * on. stopWatching leaves the count in place, so releasedHolding can be read after the watch ends.
 */
#include "ReleaseProbe.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::vector<std::string> watched;
std::atomic<bool> watching{false};
std::atomic<std::size_t> holding{0};

void inspect(void* p) {
    if (p == nullptr || !watching.load()) return;
    const char* bytes = static_cast<const char*>(p);
    // The search covers the whole usable size, which can be larger than the request, so bytes past
    // the object's end are searched too.
    const std::size_t size = malloc_usable_size(p);
    for (const std::string& pattern : watched) {
        if (memmem(bytes, size, pattern.data(), pattern.size()) != nullptr) {
            // A block is counted once, however many patterns it holds.
            holding.fetch_add(1);
            return;
        }
    }
}

void* allocate(std::size_t bytes, std::size_t alignment) {
    void* p = nullptr;
    // posix_memalign needs an alignment of at least sizeof(void*), and a zero-byte request is
    // raised to 1 so that new still returns a distinct block.
    if (posix_memalign(&p, std::max(alignment, sizeof(void*)), std::max<std::size_t>(bytes, 1)) == 0) return p;
    throw std::bad_alloc();
}

void release(void* p) {
    inspect(p);
    std::free(p);
}

} // namespace

namespace wipetest {

void watchFor(const std::vector<std::string>& patterns) {
    watched = patterns;
    holding.store(0);
    watching.store(true);
}

std::size_t releasedHolding() { return holding.load(); }

void stopWatching() { watching.store(false); }

} // namespace wipetest

void* operator new(std::size_t bytes) { return allocate(bytes, alignof(std::max_align_t)); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    return allocate(bytes, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }

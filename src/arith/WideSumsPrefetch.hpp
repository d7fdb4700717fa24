#pragma once

// The wide sums' key rows come from memory, 2m streams at once: more than the hardware
// prefetcher follows, so each step of the vector kernels requests the lines four ahead itself.
#include <immintrin.h>

#include <cstdint>

namespace zok::detail::wide {
namespace {

constexpr uint64_t kPrefetchWords = 32;

inline void prefetch(const uint64_t* x, const uint64_t* y) {
    _mm_prefetch(reinterpret_cast<const char*>(x + kPrefetchWords), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(y + kPrefetchWords), _MM_HINT_T0);
}

} // namespace
} // namespace zok::detail::wide

#include "base/SimdLevel.hpp"

#include <algorithm>
#include <atomic>

namespace zok::detail::simd {

namespace {

// Every AVX-512 kernel is compiled with F, DQ, VL and BW, so all four are required.
Level detect() {
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    if (!avx512) return Level::Portable;
    return __builtin_cpu_supports("avx512ifma") ? Level::Avx512Ifma : Level::Avx512;
}

std::atomic<Level>& current() {
    static std::atomic<Level> level{supported()};
    return level;
}

} // namespace

Level supported() {
    static const Level level = detect();
    return level;
}

Level active() { return current().load(std::memory_order_relaxed); }

void select(Level level) { current().store(std::min(level, supported()), std::memory_order_relaxed); }

} // namespace zok::detail::simd

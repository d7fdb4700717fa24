#include "base/SimdLevel.hpp"

#include <algorithm>
#include <atomic>

namespace zok::detail::simd {

namespace {

Level detect() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return levelFor({__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("fma") != 0,
                     __builtin_cpu_supports("avx512f") != 0, __builtin_cpu_supports("avx512dq") != 0,
                     __builtin_cpu_supports("avx512vl") != 0, __builtin_cpu_supports("avx512bw") != 0,
                     __builtin_cpu_supports("avx512ifma") != 0});
#else
    return Level::Portable;
#endif
}

std::atomic<Level>& current() {
    static std::atomic<Level> level{supported()};
    return level;
}

} // namespace

// Each level includes the ones below it, since lowering the level must stay possible. Every
// AVX-512 kernel is compiled with F, DQ, VL and BW, so all four are required.
Level levelFor(const Features& cpu) {
    if (!cpu.avx2 || !cpu.fma) return Level::Portable;
    if (!cpu.avx512f || !cpu.avx512dq || !cpu.avx512vl || !cpu.avx512bw) return Level::Avx2;
    return cpu.avx512ifma ? Level::Avx512Ifma : Level::Avx512;
}

std::span<const Level> levels() {
    if constexpr (kX86Kernels) {
        static constexpr Level all[] = {Level::Portable, Level::Avx2, Level::Avx512, Level::Avx512Ifma};
        return all;
    } else {
        static constexpr Level portable[] = {Level::Portable};
        return portable;
    }
}

Level supported() {
    static const Level level = detect();
    return level;
}

Level active() { return current().load(std::memory_order_relaxed); }

void select(Level level) { current().store(std::min(level, supported()), std::memory_order_relaxed); }

} // namespace zok::detail::simd

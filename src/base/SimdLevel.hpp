#pragma once

#include <cstdint>
#include <span>

// Run-time choice of the vector kernels (context arithmetic and NTT, engine NTT,
// Keccak, residue encoding). Every level gives the same results; tests and
// benchmarks lower the level to exercise each path. The switch is defined once, in
// libZOKSimd.so, which libZOK.so, libZOKEval.so and libRalvo.so all load: select()
// reaches every library of the process.
#define ZOK_SIMD_API __attribute__((visibility("default")))

namespace zok::detail::simd {

enum class Level : uint8_t {
    Portable = 0,   // plain C++
    Avx2 = 1,       // AVX2 and FMA
    Avx512 = 2,     // the above plus AVX-512 F, DQ, VL and BW
    Avx512Ifma = 3, // the above plus 52-bit multiply-add (primes below 2^51)
};

// Whether this build carries the x86-64 vector kernels; every other architecture runs the
// portable level only. cmake/ZokHelpers.cmake adds the kernels' sources on the same condition,
// and the dispatchers reach them only under `if constexpr (kX86Kernels)`.
#if defined(__x86_64__)
inline constexpr bool kX86Kernels = true;
#else
inline constexpr bool kX86Kernels = false;
#endif

// The CPU features the levels are made of.
struct Features {
    bool avx2, fma, avx512f, avx512dq, avx512vl, avx512bw, avx512ifma;
};

// The best level a CPU with these features runs.
ZOK_SIMD_API Level levelFor(const Features& cpu);

// The levels this architecture has kernels for, lowest first: all four on x86-64, the
// portable level elsewhere.
ZOK_SIMD_API std::span<const Level> levels();

// The best level this CPU runs.
ZOK_SIMD_API Level supported();
// The level in use; starts at supported().
ZOK_SIMD_API Level active();
// Selects min(level, supported()) for the whole process.
ZOK_SIMD_API void select(Level level);

} // namespace zok::detail::simd

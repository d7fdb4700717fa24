/*
 * Dispatches rounding to residues to the AVX-512 kernel when the build and CPU allow it, and
 * otherwise to the portable kernel defined here.
 */
#include "encrypt/ResidueEncoding.hpp"

#include "base/SimdLevel.hpp"

#include <cmath>

namespace zok::detail {

void roundToResidues(const float* values, uint64_t n, double scale, const BarrettConstants& q, uint64_t* out) {
    // if constexpr keeps non-x86 builds from referencing the AVX-512 kernel at all.
    if constexpr (simd::kX86Kernels) {
        if (simd::active() >= simd::Level::Avx512) return roundToResiduesAvx512(values, n, scale, q, out);
    }
    roundToResiduesPortable(values, n, scale, q, out);
}

void roundToResiduesPortable(const float* values, uint64_t n, double scale, const BarrettConstants& q, uint64_t* out) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    for (uint64_t i = 0; i < n; ++i) {
        const double x = values[i];
        // Example: x -1.3 with scale 10 gives t -13.5, truncated magnitude 13, r = 13 mod q, and
        // output q - 13.
        const double t = x * scale + (x > 0.0 ? 0.5 : -0.5);
        const double magnitude = std::fabs(t);
        // trunc(|t|) = |trunc(t)|; the common case fits 64 bits.
        const u128 v =
            magnitude < kTwoTo63 ? static_cast<u128>(static_cast<u64>(magnitude)) : static_cast<u128>(magnitude);
        const u64 r = barrettReduce(static_cast<u64>(v >> 64), static_cast<u64>(v), q);
        // Requiring r != 0 keeps a negative multiple of q at 0 instead of q, so outputs stay in
        // [0, q).
        out[i] = t < 0.0 && r != 0 ? q.q - r : r;
    }
}

} // namespace zok::detail

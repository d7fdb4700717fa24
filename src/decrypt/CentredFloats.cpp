/*
 * Sends centred decoding to the widest vector kernel the running CPU supports. Otherwise it falls
 * back to the portable loop, whose output every kernel must reproduce.
 */
#include "decrypt/CentredFloats.hpp"

#include "arith/Modular.hpp"
#include "base/SimdLevel.hpp"

namespace zok::detail {

void centredFloatsPortable(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n) {
    const uint64_t half = q / 2;
    for (uint64_t j = 0; j < n; ++j) {
        // Branch-free: the signs of decrypted values follow no pattern.
        const uint64_t r = subtractIfAtLeast(v[j], q);
        // For example, with q = 11 (half 5), r = 7 becomes 7 - 11 = -4 while r = 5 stays 5. The
        // mask is all ones only when r > half.
        const auto centred = static_cast<int64_t>(r - (q & (0 - static_cast<uint64_t>(r > half))));
        out[j] = static_cast<float>(static_cast<double>(centred) * inverseScale);
    }
}

void centredFloats(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n) {
    if constexpr (simd::kX86Kernels) {
        const simd::Level level = simd::active();
        if (level >= simd::Level::Avx512) return centredFloatsAvx512(v, q, inverseScale, out, n);
        if (level == simd::Level::Avx2) return centredFloatsAvx2(v, q, inverseScale, out, n);
    }
    centredFloatsPortable(v, q, inverseScale, out, n);
}

} // namespace zok::detail

/*
 * Dispatches the 8 x 8 block transpose to the widest kernel the running CPU supports. The scalar
 * loop defines the result that every kernel reproduces.
 */
#include "arith/BlockTranspose.hpp"

#include "base/SimdLevel.hpp"

namespace zok::detail::transpose {

void blocks8Portable(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
                     uint64_t outStep, uint64_t count) {
    // Each block advances in and out by their own steps. Inside a block, output row r is input
    // column r, read with stride inStride.
    for (uint64_t b = 0; b < count; ++b, in += inStep, out += outStep)
        for (uint64_t r = 0; r < 8; ++r)
            for (uint64_t c = 0; c < 8; ++c) out[r * outStride + c] = in[c * inStride + r];
}

void blocks8(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
             uint64_t outStep, uint64_t count) {
    if constexpr (simd::kX86Kernels) {
        // AVX-512 and any higher level use the AVX-512 kernel, and only exactly AVX2 uses the AVX2
        // one. Lower levels and non-x86 builds fall through to the portable loop.
        if (simd::active() >= simd::Level::Avx512)
            return blocks8Avx512(in, inStride, inStep, out, outStride, outStep, count);
        if (simd::active() == simd::Level::Avx2)
            return blocks8Avx2(in, inStride, inStep, out, outStride, outStep, count);
    }
    blocks8Portable(in, inStride, inStep, out, outStride, outStep, count);
}

} // namespace zok::detail::transpose

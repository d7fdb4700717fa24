/*
 * AVX2 kernel for the 8 x 8 block transpose, building each quarter from four unaligned 256-bit row
 * loads.
 */
#include "arith/Avx2Arith.hpp"
#include "arith/BlockTranspose.hpp"

namespace zok::detail::transpose {

using namespace avx2;

// An 8 x 8 block as four 4 x 4 quarters, each transposed in two rounds (pairs
// of words, then 128-bit halves) and stored at its mirrored place.
void blocks8Avx2(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
                 uint64_t outStep, uint64_t count) {
    for (uint64_t b = 0; b < count; ++b, in += inStep, out += outStep)
        for (uint64_t rowQuarter = 0; rowQuarter < 8; rowQuarter += 4)
            for (uint64_t colQuarter = 0; colQuarter < 8; colQuarter += 4) {
                // Input quarter (rowQuarter, colQuarter) lands at output quarter (colQuarter,
                // rowQuarter), which is why dst swaps the two offsets.
                const uint64_t* src = in + rowQuarter * inStride + colQuarter;
                const __m256i x0 = load(src), x1 = load(src + inStride);
                const __m256i x2 = load(src + 2 * inStride), x3 = load(src + 3 * inStride);
                // Unpacking interleaves rows pairwise. t0 = [x0[0], x1[0], x0[2], x1[2]] and t1
                // holds the odd words; t2 and t3 do the same for x2 and x3.
                const __m256i t0 = _mm256_unpacklo_epi64(x0, x1), t1 = _mm256_unpackhi_epi64(x0, x1);
                const __m256i t2 = _mm256_unpacklo_epi64(x2, x3), t3 = _mm256_unpackhi_epi64(x2, x3);
                uint64_t* dst = out + colQuarter * outStride + rowQuarter;
                // Selector 0x20 joins the low 128-bit halves of t0 and t2, giving column 0 as
                // [x0[0], x1[0], x2[0], x3[0]]. With t1 and t3 it gives column 1, and 0x31 takes
                // the high halves for columns 2 and 3.
                store(dst, _mm256_permute2x128_si256(t0, t2, 0x20));
                store(dst + outStride, _mm256_permute2x128_si256(t1, t3, 0x20));
                store(dst + 2 * outStride, _mm256_permute2x128_si256(t0, t2, 0x31));
                store(dst + 3 * outStride, _mm256_permute2x128_si256(t1, t3, 0x31));
            }
}

} // namespace zok::detail::transpose

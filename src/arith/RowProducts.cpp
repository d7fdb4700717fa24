/*
 * Picks the row-product kernel by the active instruction level, and supplies the portable kernel,
 * which builds exact 128-bit sums strip by strip and reduces each sum once.
 */
#include "arith/RowProducts.hpp"

#include "base/SimdLevel.hpp"

namespace zok::detail::rows {

// Products below 2^116, at most 4096 of them: the sums stay below 2^128.
void dotRowsPortable(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns,
                     uint64_t* out, const BarrettConstants& q) {
    // Strips form the outer loop so that one strip's rows serve every item before the next strip;
    // each strip touches a full kRowStrip columns, which is why columns must be a multiple of it.
    for (uint64_t strip = 0; strip < columns; strip += kRowStrip)
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t* item = x + i * dim;
            unsigned __int128 acc[kRowStrip] = {};
            for (uint64_t w = 0; w < dim; ++w) {
                const unsigned __int128 s = item[w];
                const uint64_t* row = rows + w * columns + strip;
                for (uint64_t k = 0; k < kRowStrip; ++k) acc[k] += s * row[k];
            }
            for (uint64_t k = 0; k < kRowStrip; ++k)
                out[i * columns + strip + k] =
                    barrettReduce(static_cast<uint64_t>(acc[k] >> 64), static_cast<uint64_t>(acc[k]), q);
        }
}

void dotRows(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
             const BarrettConstants& q) {
    if constexpr (simd::kX86Kernels) {
        const simd::Level level = simd::active();
        // Both tests use at-least comparisons, so a level above AVX2 but below IFMA takes the AVX2
        // kernel.
        if (level >= simd::Level::Avx512Ifma) return dotRowsIfma(x, count, dim, rows, columns, out, q);
        if (level >= simd::Level::Avx2) return dotRowsAvx2(x, count, dim, rows, columns, out, q);
    }
    dotRowsPortable(x, count, dim, rows, columns, out, q);
}

} // namespace zok::detail::rows

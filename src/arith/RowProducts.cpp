#include "arith/RowProducts.hpp"

#include "base/SimdLevel.hpp"

namespace zok::detail::rows {

// Products below 2^116, at most 4096 of them: the sums stay below 2^128.
void dotRowsPortable(const uint64_t* x, uint64_t dim, const uint64_t* rows, uint64_t stride, uint64_t* out,
                     const BarrettConstants& q) {
    unsigned __int128 acc[kRowStrip] = {};
    for (uint64_t w = 0; w < dim; ++w) {
        const unsigned __int128 s = x[w];
        const uint64_t* row = rows + w * stride;
        for (uint64_t k = 0; k < kRowStrip; ++k) acc[k] += s * row[k];
    }
    for (uint64_t k = 0; k < kRowStrip; ++k)
        out[k] = barrettReduce(static_cast<uint64_t>(acc[k] >> 64), static_cast<uint64_t>(acc[k]), q);
}

void dotRows(const uint64_t* x, uint64_t dim, const uint64_t* rows, uint64_t stride, uint64_t* out,
             const BarrettConstants& q) {
    if (simd::active() >= simd::Level::Avx512Ifma) return dotRowsIfma(x, dim, rows, stride, out, q);
    dotRowsPortable(x, dim, rows, stride, out, q);
}

} // namespace zok::detail::rows

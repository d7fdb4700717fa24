#include "arith/Ifma58.hpp"
#include "arith/RowProducts.hpp"

namespace zok::detail::rows {

namespace {

constexpr uint64_t kVectors = kRowStrip / 8;
// Products between carries: a column gains less than 3 * 2^52 per product.
constexpr uint64_t kProductsBeforeCarry = 1024;

} // namespace

// The strip's 64 sums stay in 24 registers (three columns of eight vectors)
// while the rows stream past; one reduction at the end.
void dotRowsIfma(const uint64_t* x, uint64_t dim, const uint64_t* rows, uint64_t stride, uint64_t* out,
                 const BarrettConstants& q) {
    const __m512i low = ifma58::lowMask();
    const __m512i zero = _mm512_set1_epi64(0);
    ifma58::Columns acc[kVectors];
    for (auto& c : acc) c = {zero, zero, zero};
    for (uint64_t w = 0; w < dim; ++w) {
        if (w % kProductsBeforeCarry == kProductsBeforeCarry - 1)
            for (auto& c : acc) ifma58::carry(c, low);
        const __m512i s = _mm512_set1_epi64(static_cast<int64_t>(x[w]));
        const __m512i sl = _mm512_and_si512(s, low), sh = ifma58::high(s);
        const uint64_t* row = rows + w * stride;
        for (uint64_t v = 0; v < kVectors; ++v) {
            const __m512i r = _mm512_loadu_si512(row + 8 * v);
            ifma58::mad(acc[v], sl, sh, _mm512_and_si512(r, low), ifma58::high(r));
        }
    }
    alignas(64) uint64_t columns[3][kRowStrip];
    for (uint64_t v = 0; v < kVectors; ++v) {
        ifma58::carry(acc[v], low);
        _mm512_store_si512(columns[0] + 8 * v, acc[v].c0);
        _mm512_store_si512(columns[1] + 8 * v, acc[v].c1);
        _mm512_store_si512(columns[2] + 8 * v, acc[v].c2);
    }
    for (uint64_t k = 0; k < kRowStrip; ++k) {
        const unsigned __int128 sum = (static_cast<unsigned __int128>(columns[2][k]) << 104) +
                                      (static_cast<unsigned __int128>(columns[1][k]) << 52) + columns[0][k];
        out[k] = barrettReduce(static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum), q);
    }
}

} // namespace zok::detail::rows

#include "arith/Avx512Arith.hpp"
#include "arith/RowProducts.hpp"

#include <immintrin.h>

#include <vector>

namespace zok::detail::rows {

namespace {

constexpr uint64_t kLanes = 8;
// A sum held in four columns per lane: c0 + 2^46 c46 + 2^52 c52 + 2^98 c98.
struct Columns {
    __m512i c0, c46, c52, c98;
};

using avx512::lowBits;
using avx512::shiftRight;

// Full residues: c += a b for a, b < 2^58. a = al + 2^46 ah (al < 2^46,
// ah < 2^12); the multiply-add reads the low 52 bits bl of b, and bh = b >> 52
// is the rest. Each column gains less than 2^52 per product (c52 gets
// floor(al bl / 2^52) + al bh <= al b / 2^52), so 4096 products fit in its 64
// bits without carries.
struct FullResidues {
    // Three items of two vectors: 24 sums, 4 row and 2 scalar registers.
    static constexpr uint64_t kItems = 3, kVectors = 2;
    static void mad(Columns& c, __m512i a, __m512i b, __m512i bh) {
        const __m512i al = _mm512_and_si512(a, lowBits(46)), ah = shiftRight(a, 46);
        c.c0 = _mm512_madd52lo_epu64(c.c0, al, b);
        c.c52 = _mm512_madd52hi_epu64(c.c52, al, b);
        c.c52 = _mm512_madd52lo_epu64(c.c52, al, bh);
        c.c46 = _mm512_madd52lo_epu64(c.c46, ah, b);
        c.c98 = _mm512_madd52hi_epu64(c.c98, ah, b);
        c.c98 = _mm512_madd52lo_epu64(c.c98, ah, bh);
    }
};

// Residues within 2^45 of 0 mod q (the rounded coordinates of most data) as
// a = s + 2^45 for their signed value s: a < 2^46 takes three multiply-adds
// into c0 and c52 (gaining below 2^52 per product, as above); the sums of
// 2^45 b, the same for every item, are taken off after the reduction.
constexpr uint64_t kShortBias = uint64_t{1} << 45;

struct ShortResidues {
    // Four items of two vectors: 16 sums (six items measured no faster).
    static constexpr uint64_t kItems = 4, kVectors = 2;
    // s + 2^45 for x = s mod q, without a branch (the signs of data follow no
    // pattern); at least 2^64 - q for x farther from 0.
    static uint64_t scalar(uint64_t x, uint64_t q) {
        return x + kShortBias - (q & (uint64_t{0} - static_cast<uint64_t>(x >= kShortBias)));
    }
    static void mad(Columns& c, __m512i a, __m512i b, __m512i bh) {
        c.c0 = _mm512_madd52lo_epu64(c.c0, a, b);
        c.c52 = _mm512_madd52hi_epu64(c.c52, a, b);
        c.c52 = _mm512_madd52lo_epu64(c.c52, a, bh);
    }
};

// The sum mod q. Normalised, the columns hold c0, c46 < 2^52, c52 < 2^46 and
// c98 < 2^30 (the sum is below 2^128); joined into hi 2^64 + lo, it is reduced
// as the scalar barrettReduce does.
inline __m512i reduce(Columns c, const avx512::BarrettVectors& q) {
    const __m512i low52 = lowBits(52);
    c.c52 = _mm512_add_epi64(c.c52, shiftRight(c.c0, 52));
    c.c0 = _mm512_and_si512(c.c0, low52);
    c.c98 = _mm512_add_epi64(c.c98, shiftRight(c.c52, 46));
    c.c52 = _mm512_and_si512(c.c52, lowBits(46));
    c.c98 = _mm512_add_epi64(c.c98, shiftRight(c.c46, 52));
    c.c46 = _mm512_and_si512(c.c46, low52);
    // u0 + 2^52 u1 + 2^98 c98 with u0 < 2^52 after the carry and u1 < 2^48.
    __m512i u0 = _mm512_add_epi64(c.c0, _mm512_slli_epi64(_mm512_and_si512(c.c46, lowBits(6)), 46));
    __m512i u1 = _mm512_add_epi64(_mm512_add_epi64(shiftRight(c.c46, 6), c.c52), shiftRight(u0, 52));
    u0 = _mm512_and_si512(u0, low52);
    const __m512i lo = _mm512_or_si512(u0, _mm512_slli_epi64(u1, 52));
    const __m512i hi = _mm512_add_epi64(shiftRight(u1, 12), _mm512_slli_epi64(c.c98, 34));
    return avx512::barrettReduce<true>(hi, lo, q);
}

// The strip's sums for `Items` items (scalars[i * dim + w], in Form's form),
// Form::kVectors row vectors at a time; reduced, less bias[k] mod q where bias
// is given. The loops over items and vectors unroll in full, which keeps the
// sums in registers (g++ 12 otherwise stores them on every row).
template <class Form, uint64_t Items>
void stripOf(const uint64_t* scalars, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
             const avx512::BarrettVectors& r, const uint64_t* bias) {
    constexpr uint64_t kVectors = Form::kVectors;
    const __m512i zero = _mm512_setzero_si512();
    for (uint64_t v0 = 0; v0 < kRowStrip; v0 += kVectors * kLanes) {
        Columns acc[Items][kVectors];
#pragma GCC unroll 16
        for (auto& item : acc)
#pragma GCC unroll 16
            for (auto& c : item) c = {zero, zero, zero, zero};
        for (uint64_t w = 0; w < dim; ++w) {
            const uint64_t* row = rows + w * columns + v0;
            __m512i b[kVectors], bh[kVectors];
#pragma GCC unroll 16
            for (uint64_t v = 0; v < kVectors; ++v) {
                b[v] = _mm512_loadu_si512(row + v * kLanes);
                bh[v] = shiftRight(b[v], 52);
            }
#pragma GCC unroll 16
            for (uint64_t i = 0; i < Items; ++i) {
                const __m512i a = _mm512_set1_epi64(static_cast<int64_t>(scalars[i * dim + w]));
#pragma GCC unroll 16
                for (uint64_t v = 0; v < kVectors; ++v) Form::mad(acc[i][v], a, b[v], bh[v]);
            }
        }
#pragma GCC unroll 16
        for (uint64_t i = 0; i < Items; ++i)
#pragma GCC unroll 16
            for (uint64_t v = 0; v < kVectors; ++v) {
                __m512i sum = reduce(acc[i][v], r);
                if (bias) {
                    // sum - bias, plus q where that wraps below zero.
                    const __m512i d = _mm512_sub_epi64(sum, _mm512_loadu_si512(bias + v0 + v * kLanes));
                    sum = _mm512_min_epu64(d, _mm512_add_epi64(d, r.q));
                }
                _mm512_storeu_si512(out + i * columns + v0 + v * kLanes, sum);
            }
    }
}

// The last `count` (fewer than Form::kItems) items, as one group.
template <class Form, uint64_t Items = Form::kItems - 1>
void restOf(const uint64_t* scalars, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns,
            uint64_t* out, const avx512::BarrettVectors& r, const uint64_t* bias) {
    if constexpr (Items > 0) {
        if (count == Items) return stripOf<Form, Items>(scalars, dim, rows, columns, out, r, bias);
        restOf<Form, Items - 1>(scalars, count, dim, rows, columns, out, r, bias);
    }
}

// One strip for all items, in groups of Form::kItems.
template <class Form>
void itemsOf(const uint64_t* scalars, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns,
             uint64_t* out, const avx512::BarrettVectors& r, const uint64_t* bias) {
    uint64_t first = 0;
    for (; first + Form::kItems <= count; first += Form::kItems)
        stripOf<Form, Form::kItems>(scalars + first * dim, dim, rows, columns, out + first * columns, r, bias);
    restOf<Form>(scalars + first * dim, count - first, dim, rows, columns, out + first * columns, r, bias);
}

// 2^45 sum_w b_w mod q for the strip's columns: the low 52 and the high bits of
// the rows summed apart (each sum below 2^64 for 4096 rows), then reduced.
void biasOf(const uint64_t* rows, uint64_t dim, uint64_t columns, const avx512::BarrettVectors& r, uint64_t* bias) {
    constexpr uint64_t kVectors = kRowStrip / kLanes;
    __m512i low[kVectors], high[kVectors];
    for (uint64_t v = 0; v < kVectors; ++v) low[v] = high[v] = _mm512_setzero_si512();
    for (uint64_t w = 0; w < dim; ++w)
        for (uint64_t v = 0; v < kVectors; ++v) {
            const __m512i b = _mm512_loadu_si512(rows + w * columns + v * kLanes);
            low[v] = _mm512_add_epi64(low[v], _mm512_and_si512(b, lowBits(52)));
            high[v] = _mm512_add_epi64(high[v], shiftRight(b, 52));
        }
    const __m512i zero = _mm512_setzero_si512();
    for (uint64_t v = 0; v < kVectors; ++v) {
        // 2^45 (low + 2^52 high) = 2^45 (low mod 2^7) + 2^52 (low >> 7 + 2^45 high)
        const Columns c{_mm512_slli_epi64(_mm512_and_si512(low[v], lowBits(7)), 45), zero,
                        _mm512_add_epi64(shiftRight(low[v], 7), _mm512_slli_epi64(high[v], 45)), zero};
        _mm512_storeu_si512(bias + v * kLanes, reduce(c, r));
    }
}

// The items as ShortResidues scalars, or none when one of them is not short.
std::vector<uint64_t> shortScalars(const uint64_t* x, uint64_t n, uint64_t q) {
    std::vector<uint64_t> scalars(n);
    uint64_t bits = 0;
    for (uint64_t i = 0; i < n; ++i) bits |= scalars[i] = ShortResidues::scalar(x[i], q);
    if (bits >> 46) scalars.clear();
    return scalars;
}

} // namespace

void dotRowsIfma(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
                 const BarrettConstants& q) {
    const avx512::BarrettVectors r(q);
    const std::vector<uint64_t> scalars = shortScalars(x, count * dim, q.q);
    alignas(64) uint64_t bias[kRowStrip];
    for (uint64_t strip = 0; strip < columns; strip += kRowStrip) {
        if (scalars.empty()) {
            itemsOf<FullResidues>(x, count, dim, rows + strip, columns, out + strip, r, nullptr);
        } else {
            biasOf(rows + strip, dim, columns, r, bias);
            itemsOf<ShortResidues>(scalars.data(), count, dim, rows + strip, columns, out + strip, r, bias);
        }
    }
}

} // namespace zok::detail::rows

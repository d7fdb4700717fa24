#include "arith/Avx2Arith.hpp"
#include "arith/RowProducts.hpp"

#include <algorithm>

namespace zok::detail::rows {

namespace {

using avx2::load;
using avx2::store;

constexpr uint64_t kLanes = 4;
constexpr int kLimbBits = 29;
// Items whose sums meet each row vector loaded: six (24 sums, so some spill to
// the stack) measured faster than two or four, which fit the 16 registers.
constexpr uint64_t kItems = 6;
// Rows between carries: the 2^29 column gains two products below 2^58 per row,
// so 32 rows add less than 2^64 - 2^36 to what a carry leaves (below 2^29).
constexpr uint64_t kRowsBeforeCarry = 32;

// A sum held in four columns per lane: c0 + 2^29 c29 + 2^58 c58 + 2^87 c87.
struct Columns {
    __m256i c0, c29, c58, c87;
};

inline __m256i limbMask() { return _mm256_set1_epi64x((int64_t{1} << kLimbBits) - 1); }

// c += a b for a = a0 + 2^29 a1 and b = b0 + 2^29 b1, all limbs below 2^29.
inline void mad(Columns& c, __m256i a0, __m256i a1, __m256i b0, __m256i b1) {
    c.c0 = _mm256_add_epi64(c.c0, _mm256_mul_epu32(a0, b0));
    c.c29 = _mm256_add_epi64(c.c29, _mm256_add_epi64(_mm256_mul_epu32(a0, b1), _mm256_mul_epu32(a1, b0)));
    c.c58 = _mm256_add_epi64(c.c58, _mm256_mul_epu32(a1, b1));
}

// Leaves c0, c29 and c58 below 2^29, keeping the value.
inline void carry(Columns& c, __m256i mask) {
    c.c29 = _mm256_add_epi64(c.c29, _mm256_srli_epi64(c.c0, kLimbBits));
    c.c0 = _mm256_and_si256(c.c0, mask);
    c.c58 = _mm256_add_epi64(c.c58, _mm256_srli_epi64(c.c29, kLimbBits));
    c.c29 = _mm256_and_si256(c.c29, mask);
    c.c87 = _mm256_add_epi64(c.c87, _mm256_srli_epi64(c.c58, kLimbBits));
    c.c58 = _mm256_and_si256(c.c58, mask);
}

struct Reduction {
    __m256i q, twoQ, twoTo64, twoTo64Shoup, ratio;
};

// The carried sum as hi 2^64 + lo, reduced as the scalar Barrett reduction does.
inline __m256i reduce(Columns c, __m256i mask, const Reduction& r) {
    carry(c, mask);
    const __m256i lo = _mm256_or_si256(_mm256_or_si256(c.c0, _mm256_slli_epi64(c.c29, kLimbBits)),
                                       _mm256_slli_epi64(c.c58, 2 * kLimbBits));
    const __m256i hi =
        _mm256_or_si256(_mm256_srli_epi64(c.c58, 64 - 2 * kLimbBits), _mm256_slli_epi64(c.c87, 3 * kLimbBits - 64));
    const __m256i quotient = _mm256_add_epi64(avx2::mulHigh(hi, r.twoTo64Shoup), avx2::mulHigh(lo, r.ratio));
    const __m256i lazy =
        _mm256_sub_epi64(_mm256_add_epi64(lo, avx2::mulLow(hi, r.twoTo64)), avx2::mulLow(r.q, quotient));
    return avx2::subtractIfAtLeast(avx2::subtractIfAtLeast(lazy, r.twoQ), r.q);
}

// The strip's sums for `Items` items, reduced.
template <uint64_t Items>
void stripOf(const uint64_t* x, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
             const Reduction& r) {
    const __m256i mask = limbMask();
    const __m256i zero = _mm256_setzero_si256();
    for (uint64_t v0 = 0; v0 < kRowStrip; v0 += kLanes) {
        Columns acc[Items];
        for (auto& c : acc) c = {zero, zero, zero, zero};
        for (uint64_t begin = 0; begin < dim; begin += kRowsBeforeCarry) {
            if (begin != 0)
                for (auto& c : acc) carry(c, mask);
            const uint64_t end = std::min(dim, begin + kRowsBeforeCarry);
            for (uint64_t w = begin; w < end; ++w) {
                const __m256i b = load(rows + w * columns + v0);
                const __m256i b0 = _mm256_and_si256(b, mask), b1 = _mm256_srli_epi64(b, kLimbBits);
                for (uint64_t i = 0; i < Items; ++i) {
                    const __m256i a = _mm256_set1_epi64x(static_cast<int64_t>(x[i * dim + w]));
                    mad(acc[i], _mm256_and_si256(a, mask), _mm256_srli_epi64(a, kLimbBits), b0, b1);
                }
            }
        }
        for (uint64_t i = 0; i < Items; ++i) store(out + i * columns + v0, reduce(acc[i], mask, r));
    }
}

// The last `count` (fewer than kItems) items, as one group.
template <uint64_t Items = kItems - 1>
void restOf(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
            const Reduction& r) {
    if constexpr (Items > 0) {
        if (count == Items) return stripOf<Items>(x, dim, rows, columns, out, r);
        restOf<Items - 1>(x, count, dim, rows, columns, out, r);
    }
}

} // namespace

void dotRowsAvx2(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
                 const BarrettConstants& q) {
    const auto lane = [](uint64_t v) { return _mm256_set1_epi64x(static_cast<int64_t>(v)); };
    const Reduction r{lane(q.q), lane(q.twoQ), lane(q.twoTo64), lane(q.twoTo64Shoup), lane(q.ratio)};
    for (uint64_t strip = 0; strip < columns; strip += kRowStrip) {
        uint64_t first = 0;
        for (; first + kItems <= count; first += kItems)
            stripOf<kItems>(x + first * dim, dim, rows + strip, columns, out + first * columns + strip, r);
        restOf(x + first * dim, count - first, dim, rows + strip, columns, out + first * columns + strip, r);
    }
}

} // namespace zok::detail::rows

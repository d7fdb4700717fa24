#include "arith/Avx2Arith.hpp"
#include "arith/WideSums.hpp"
#include "arith/WideSumsPrefetch.hpp"

#include <algorithm>
#include <utility>

namespace zok::detail::wide {

using namespace avx2;

namespace {

// Products of factors split into two limbs of L bits (L = 29 for factors below 2^58, 26 below
// 2^52), summed per lane without carries: a b = p00 + mid 2^L + p11 2^2L with each limb product
// below 2^2L, so kMaxTerms products keep every sum below 2^64 (mid holds two per product).
template <unsigned L>
struct LimbSums {
    __m256i p00, mid, p11;

    static LimbSums zero() {
        const __m256i z = _mm256_setzero_si256();
        return {z, z, z};
    }
    static __m256i lowLimb(__m256i a) { return _mm256_and_si256(a, _mm256_set1_epi64x((int64_t{1} << L) - 1)); }
    static __m256i highLimb(__m256i a) { return _mm256_srli_epi64(a, L); }

    // Adds (a0 + a1 2^L)(b0 + b1 2^L).
    void mad(__m256i a0, __m256i a1, __m256i b0, __m256i b1) {
        p00 = _mm256_add_epi64(p00, _mm256_mul_epu32(a0, b0));
        mid = _mm256_add_epi64(mid, _mm256_add_epi64(_mm256_mul_epu32(a0, b1), _mm256_mul_epu32(a1, b0)));
        p11 = _mm256_add_epi64(p11, _mm256_mul_epu32(a1, b1));
    }

    // Adds the sum's 52-bit digits to the columns (the top one takes the rest), as the
    // portable kernel does: c0 and c1 grow by less than 2^52 each.
    template <unsigned Columns>
    void addTo(__m256i& c0, __m256i& c1, __m256i& c2) const {
        const __m256i low = _mm256_set1_epi64x((int64_t{1} << kColumnBits) - 1);
        const __m256i midLow = _mm256_and_si256(mid, _mm256_set1_epi64x((int64_t{1} << (kColumnBits - L)) - 1));
        const __m256i t0 = _mm256_add_epi64(p00, _mm256_slli_epi64(midLow, L));
        c0 = _mm256_add_epi64(c0, _mm256_and_si256(t0, low));
        const __m256i t1 =
            _mm256_add_epi64(_mm256_srli_epi64(t0, kColumnBits), _mm256_srli_epi64(mid, kColumnBits - L));
        if constexpr (Columns == 2) {
            static_assert(2 * L == kColumnBits);
            c1 = _mm256_add_epi64(c1, _mm256_add_epi64(t1, p11));
        } else {
            // p11 2^2L: its bits below 2^(104 - 2L) go to c1 (shifted up by 2L - 52), the rest to c2.
            constexpr unsigned split = 2 * kColumnBits - 2 * L;
            const __m256i p11Low = _mm256_and_si256(p11, _mm256_set1_epi64x((int64_t{1} << split) - 1));
            const __m256i u1 = _mm256_add_epi64(t1, _mm256_slli_epi64(p11Low, 2 * L - kColumnBits));
            c1 = _mm256_add_epi64(c1, _mm256_and_si256(u1, low));
            c2 = _mm256_add_epi64(c2,
                                  _mm256_add_epi64(_mm256_srli_epi64(u1, kColumnBits), _mm256_srli_epi64(p11, split)));
        }
    }
};

template <unsigned L, unsigned Columns>
void madPairAvx2(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                 uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    using Sums = LimbSums<L>;
    const __m256i zero = _mm256_setzero_si256();
    for (uint64_t i = 0; i < n; i += 4) {
        Sums sx = Sums::zero(), sy = Sums::zero();
        for (uint64_t j = 0; j < m; ++j) {
            const __m256i a = load(d[j] + i), bx = load(kx[j] + i), by = load(ky[j] + i);
            prefetch(kx[j] + i, ky[j] + i);
            const __m256i a0 = Sums::lowLimb(a), a1 = Sums::highLimb(a);
            sx.mad(a0, a1, Sums::lowLimb(bx), Sums::highLimb(bx));
            sy.mad(a0, a1, Sums::lowLimb(by), Sums::highLimb(by));
        }
        for (auto [sums, c] : {std::pair{&sx, x}, std::pair{&sy, y}}) {
            __m256i c0 = load(c[0] + i), c1 = load(c[1] + i), c2 = Columns == 3 ? load(c[2] + i) : zero;
            sums->template addTo<Columns>(c0, c1, c2);
            store(c[0] + i, c0);
            store(c[1] + i, c1);
            if constexpr (Columns == 3) store(c[2] + i, c2);
        }
    }
}

} // namespace

void madPair58Avx2(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    madPairAvx2<29, 3>(d, kx, ky, m, x, y, n);
}

void madPair52Avx2(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    madPairAvx2<26, 2>(d, kx, ky, m, x, y, n);
}

// Each lane sums its products in blocks of kMaxTerms limb sums, moved into 52-bit columns
// (a segment gives at most 128 blocks per lane, far below a column's room); the lanes'
// columns are then added up and the 128-bit total reduced as the portable kernel does.
void segmentDotsAvx2(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                     uint64_t* out) {
    using Sums = LimbSums<29>;
    constexpr uint64_t kBlock = 4 * kMaxTerms;
    for (uint64_t f = 0; f < n / len; ++f) {
        __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0;
        for (uint64_t start = f * len; start < (f + 1) * len; start += kBlock) {
            Sums sum = Sums::zero();
            for (uint64_t u = start; u < std::min(start + kBlock, (f + 1) * len); u += 4) {
                const __m256i x = load(a + u), y = load(b + u);
                sum.mad(Sums::lowLimb(x), Sums::highLimb(x), Sums::lowLimb(y), Sums::highLimb(y));
            }
            sum.addTo<3>(c0, c1, c2);
        }
        uint64_t col[3][4];
        store(col[0], c0);
        store(col[1], c1);
        store(col[2], c2);
        unsigned __int128 value = 0;
        for (uint64_t lane = 0; lane < 4; ++lane)
            value += (static_cast<unsigned __int128>(col[2][lane]) << (2 * kColumnBits)) +
                     (static_cast<unsigned __int128>(col[1][lane]) << kColumnBits) + col[0][lane];
        out[f] = barrettReduce(static_cast<uint64_t>(value >> 64), static_cast<uint64_t>(value), m);
    }
}

// Each set is carried in registers (c0, c1 < 2^52 after it) and added; the sum, carried again,
// is joined into the 128-bit value hi 2^64 + lo and reduced as the scalar kernel does.
void reduceAndClearAvx2(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n, const BarrettConstants& m,
                        uint64_t* out) {
    const BarrettVectors k(m);
    const __m256i low = _mm256_set1_epi64x((int64_t{1} << kColumnBits) - 1), zero = _mm256_setzero_si256();
    const auto carry = [&low](__m256i& c0, __m256i& c1, __m256i& c2) {
        c1 = _mm256_add_epi64(c1, _mm256_srli_epi64(c0, kColumnBits));
        c0 = _mm256_and_si256(c0, low);
        c2 = _mm256_add_epi64(c2, _mm256_srli_epi64(c1, kColumnBits));
        c1 = _mm256_and_si256(c1, low);
    };
    for (uint64_t i = 0; i < n; i += 4) {
        __m256i t0 = zero, t1 = zero, t2 = zero;
        for (uint64_t s = 0; s < sets; ++s) {
            uint64_t* const* set = c + s * columns;
            __m256i c0 = load(set[0] + i), c1 = load(set[1] + i), c2 = columns == 3 ? load(set[2] + i) : zero;
            carry(c0, c1, c2);
            t0 = _mm256_add_epi64(t0, c0);
            t1 = _mm256_add_epi64(t1, c1);
            t2 = _mm256_add_epi64(t2, c2);
            for (uint64_t col = 0; col < columns; ++col) store(set[col] + i, zero);
        }
        carry(t0, t1, t2);
        const __m256i lo = _mm256_or_si256(t0, _mm256_slli_epi64(t1, kColumnBits));
        const __m256i hi =
            _mm256_or_si256(_mm256_srli_epi64(t1, 64 - kColumnBits), _mm256_slli_epi64(t2, 2 * kColumnBits - 64));
        store(out + i, barrettReduce(hi, lo, k));
    }
}

} // namespace zok::detail::wide

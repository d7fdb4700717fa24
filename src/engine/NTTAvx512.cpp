/*
 * AVX-512 stages of the negacyclic transform, eight residues per vector, over tables of twiddles
 * and their Shoup quotients. forwardTransform runs half-sizes n/2 down to 8 one group at a time,
 * then does half-sizes 4, 2 and 1 inside each block of 16 residues by permuting lanes between
 * butterflies. backwardStages runs half-sizes 1 up to n/4 in the reverse way, and backwardLast
 * does half-size n/2 with scalars the caller passes in. The degree must be a multiple of 16.
 */
#include "engine/NTTAvx512.hpp"

#include <immintrin.h>

namespace deb::avx512 {

namespace {

using V = __m512i;

// Lane views of a block of 16 residues: for each stage half-size, which
// positions the butterfly inputs X and Y hold. Moving from one view to the next
// is one two-source permutation per vector.
struct Permutation {
    V x;
    V y;
};

Permutation permutation(const long long (&x)[8], const long long (&y)[8]) {
    return {_mm512_loadu_si512(x), _mm512_loadu_si512(y)};
}

// High 64 bits of the lane-wise 64 x 64-bit product, from four 32 x 32-bit products.
inline V mulHigh(V a, V b) {
    const V low_mask = _mm512_set1_epi64(0xffffffff);
    const V a_hi = _mm512_srli_epi64(a, 32);
    const V b_hi = _mm512_srli_epi64(b, 32);
    const V lolo = _mm512_mul_epu32(a, b);
    const V lohi = _mm512_mul_epu32(a, b_hi);
    const V hilo = _mm512_mul_epu32(a_hi, b);
    const V hihi = _mm512_mul_epu32(a_hi, b_hi);
    // cross sums the middle column: lolo >> 32 plus the low 32 bits of both mixed products. It
    // stays below 3 * 2^32, so its bits above 32 are the carry added to the high word last.
    V cross = _mm512_add_epi64(_mm512_srli_epi64(lolo, 32), _mm512_and_si512(lohi, low_mask));
    cross = _mm512_add_epi64(cross, _mm512_and_si512(hilo, low_mask));
    V high = _mm512_add_epi64(hihi, _mm512_srli_epi64(lohi, 32));
    high = _mm512_add_epi64(high, _mm512_srli_epi64(hilo, 32));
    return _mm512_add_epi64(high, _mm512_srli_epi64(cross, 32));
}

// w * x mod q in [0, 2q) (Shoup).
inline V mulShoupLazy(V x, V w, V w_shoup, V q) {
    // With w_shoup = floor(w * 2^64 / q), the estimated quotient is the true one or one less. So w
    // * x minus quotient times q, taken mod 2^64, is the remainder or the remainder plus q.
    return _mm512_sub_epi64(_mm512_mullo_epi64(w, x), _mm512_mullo_epi64(mulHigh(x, w_shoup), q));
}

// x - bound when x >= bound: the wrapped difference is larger otherwise.
inline V subIfAtLeast(V x, V bound) { return _mm512_min_epu64(x, _mm512_sub_epi64(x, bound)); }

struct Constants {
    V q;
    V two_q;
};

Constants constantsFor(std::uint64_t prime) {
    return {_mm512_set1_epi64(static_cast<long long>(prime)), _mm512_set1_epi64(static_cast<long long>(2 * prime))};
}

// Forward output from [0, 4q) to [0, output_mod_factor * q).
inline V reduceTo(V x, int output_mod_factor, const Constants& c) {
    // Factor 4 leaves x as is, factor 2 subtracts 2q once, and factor 1 then subtracts q once
    // more; for example 3.5q becomes 1.5q and then 0.5q.
    if (output_mod_factor != 4) {
        x = subIfAtLeast(x, c.two_q);
    }
    if (output_mod_factor == 1) {
        x = subIfAtLeast(x, c.q);
    }
    return x;
}

// One twiddle per lane, with its Shoup quotient.
struct Twiddles {
    V w;
    V w_shoup;
};

// Forward (Cooley-Tukey) butterfly; values in [0, 4q).
inline void forwardButterfly(V& x, V& y, const Twiddles& tw, const Constants& c) {
    // x is folded into [0, 2q) and v is in [0, 2q), so x = u + v < 4q. Adding 2q to u - v keeps y
    // in (0, 4q) without a wrap.
    const V u = subIfAtLeast(x, c.two_q);
    const V v = mulShoupLazy(y, tw.w, tw.w_shoup, c.q);
    x = _mm512_add_epi64(u, v);
    y = _mm512_add_epi64(_mm512_sub_epi64(u, v), c.two_q);
}

// Backward (Gentleman-Sande) butterfly; values in [0, 2q).
inline void backwardButterfly(V& x, V& y, const Twiddles& tw, const Constants& c) {
    // Inputs below 2q make x + y below 4q, which is folded back to [0, 2q). diff lies in (0, 4q),
    // which the lazy Shoup product accepts.
    const V sum = subIfAtLeast(_mm512_add_epi64(x, y), c.two_q);
    const V diff = _mm512_add_epi64(_mm512_sub_epi64(x, y), c.two_q);
    x = sum;
    y = mulShoupLazy(diff, tw.w, tw.w_shoup, c.q);
}

// The twiddles a block of 16 residues meets at half-size 4, 2 or 1, where
// `first` is the table index of the stage's group 0: 2, 4 or 8 consecutive
// groups, each spread over the lanes of its butterflies.
template <unsigned HalfSize>
inline Twiddles blockTwiddles(const NttTables& tables, std::uint64_t first, std::uint64_t block) {
    static_assert(HalfSize == 1 || HalfSize == 2 || HalfSize == 4);
    // A group of this stage spans 2 * HalfSize residues, so this is the group of the block's first
    // residue. For example, HalfSize 4 and block 32 give first + 4, and the block covers groups 4
    // and 5.
    const std::uint64_t i = first + block / (2 * HalfSize);
    auto load = [](const std::uint64_t* p) {
        if constexpr (HalfSize == 4) {
            // _mm512_set_epi64 lists lanes from the highest, so lanes 0-3 get the first twiddle
            // and lanes 4-7 the second, matching the two groups held in x and y.
            return _mm512_permutexvar_epi64(
                _mm512_set_epi64(1, 1, 1, 1, 0, 0, 0, 0),
                _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        } else if constexpr (HalfSize == 2) {
            return _mm512_permutexvar_epi64(
                _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0),
                _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
        } else {
            return _mm512_loadu_si512(p);
        }
    };
    return {load(tables.roots + i), load(tables.roots_shoup + i)};
}

inline void permute(V& x, V& y, const Permutation& p) {
    // nx is kept aside because the permutation for y must still read the old x.
    const V nx = _mm512_permutex2var_epi64(x, p.x, y);
    y = _mm512_permutex2var_epi64(x, p.y, y);
    x = nx;
}

// Stage of half-size t >= 8 whose group 0 reads table index `first`: eight
// butterflies of one group per step.
template <typename Butterfly>
void wideStage(std::uint64_t* a, std::uint64_t t, const NttTables& tables, std::uint64_t first, const Constants& c,
               Butterfly butterfly) {
    // Group j occupies a + 2jt up to a + 2jt + 2t, and steps of 8 require t to be a multiple of 8.
    const std::uint64_t groups = tables.degree / (2 * t);
    for (std::uint64_t j = 0; j < groups; ++j) {
        const Twiddles tw{_mm512_set1_epi64(static_cast<long long>(tables.roots[first + j])),
                          _mm512_set1_epi64(static_cast<long long>(tables.roots_shoup[first + j]))};
        std::uint64_t* x = a + 2 * j * t;
        std::uint64_t* y = x + t;
        for (std::uint64_t k = 0; k < t; k += 8) {
            V vx = _mm512_loadu_si512(x + k);
            V vy = _mm512_loadu_si512(y + k);
            butterfly(vx, vy, tw, c);
            _mm512_storeu_si512(x + k, vx);
            _mm512_storeu_si512(y + k, vy);
        }
    }
}

} // namespace

void forwardTransform(std::uint64_t* a, const NttTables& tables, int output_mod_factor) {
    const std::uint64_t n = tables.degree;
    const Constants c = constantsFor(tables.prime);
    // Stage t has n / (2t) groups whose twiddles start at index n / (2t). For n = 32, t = 16 reads
    // index 1 and t = 8 reads indexes 2 and 3, leaving 4 onward for half-size 4.
    for (std::uint64_t t = n / 2; t >= 8; t /= 2) {
        wideStage(a, t, tables, n / (2 * t), c, forwardButterfly);
    }
    // Half-sizes 4, 2, 1 in registers, one block of 16 residues at a time.
    static const Permutation to_t4 = permutation({0, 1, 2, 3, 8, 9, 10, 11}, {4, 5, 6, 7, 12, 13, 14, 15});
    static const Permutation t4_to_t2 = permutation({0, 1, 8, 9, 4, 5, 12, 13}, {2, 3, 10, 11, 6, 7, 14, 15});
    static const Permutation t2_to_t1 = permutation({0, 8, 2, 10, 4, 12, 6, 14}, {1, 9, 3, 11, 5, 13, 7, 15});
    static const Permutation t1_to_natural = permutation({0, 8, 1, 9, 2, 10, 3, 11}, {4, 12, 5, 13, 6, 14, 7, 15});
    for (std::uint64_t b = 0; b < n; b += 16) {
        V x = _mm512_loadu_si512(a + b);
        V y = _mm512_loadu_si512(a + b + 8);
        // After to_t4, x holds positions 0-3 and 8-11 of the block and y holds 4-7 and 12-15, so
        // lane i of x and lane i of y form one half-size-4 butterfly.
        permute(x, y, to_t4);
        forwardButterfly(x, y, blockTwiddles<4>(tables, n / 8, b), c);
        // x now holds positions 0, 1, 4, 5, 8, 9, 12 and 13; after the next permutation x holds
        // the even positions and y the odd ones.
        permute(x, y, t4_to_t2);
        forwardButterfly(x, y, blockTwiddles<2>(tables, n / 4, b), c);
        permute(x, y, t2_to_t1);
        forwardButterfly(x, y, blockTwiddles<1>(tables, n / 2, b), c);
        permute(x, y, t1_to_natural);
        _mm512_storeu_si512(a + b, reduceTo(x, output_mod_factor, c));
        _mm512_storeu_si512(a + b + 8, reduceTo(y, output_mod_factor, c));
    }
}

void backwardStages(std::uint64_t* a, const NttTables& tables) {
    const std::uint64_t n = tables.degree;
    const Constants c = constantsFor(tables.prime);
    // Half-sizes 1, 2, 4 in registers; the twiddles of half-size t start at n - n/t + 1.
    static const Permutation to_t1 = permutation({0, 2, 4, 6, 8, 10, 12, 14}, {1, 3, 5, 7, 9, 11, 13, 15});
    static const Permutation t1_to_t2 = permutation({0, 8, 2, 10, 4, 12, 6, 14}, {1, 9, 3, 11, 5, 13, 7, 15});
    static const Permutation t2_to_t4 = permutation({0, 1, 8, 9, 4, 5, 12, 13}, {2, 3, 10, 11, 6, 7, 14, 15});
    static const Permutation t4_to_natural = permutation({0, 1, 2, 3, 8, 9, 10, 11}, {4, 5, 6, 7, 12, 13, 14, 15});
    for (std::uint64_t b = 0; b < n; b += 16) {
        V x = _mm512_loadu_si512(a + b);
        V y = _mm512_loadu_si512(a + b + 8);
        // Backward starts at half-size 1 with the even positions in x and the odd ones in y; the
        // later permutations undo the forward ones in reverse order.
        permute(x, y, to_t1);
        backwardButterfly(x, y, blockTwiddles<1>(tables, 1, b), c);
        permute(x, y, t1_to_t2);
        backwardButterfly(x, y, blockTwiddles<2>(tables, n / 2 + 1, b), c);
        permute(x, y, t2_to_t4);
        backwardButterfly(x, y, blockTwiddles<4>(tables, n - n / 4 + 1, b), c);
        permute(x, y, t4_to_natural);
        _mm512_storeu_si512(a + b, x);
        _mm512_storeu_si512(a + b + 8, y);
    }
    // For n = 32 the stages start at index 1 (t = 1), 17 (t = 2), 25 (t = 4) and 29 (t = 8, two
    // groups). Half-size n/2 is left to backwardLast.
    for (std::uint64_t t = 8; t < n / 2; t *= 2) {
        wideStage(a, t, tables, n - n / t + 1, c, backwardButterfly);
    }
}

void backwardLast(std::uint64_t* a, const NttTables& tables, std::uint64_t degree_inverse,
                  std::uint64_t degree_inverse_shoup, std::uint64_t last_root_scaled,
                  std::uint64_t last_root_scaled_shoup, int output_mod_factor) {
    const std::uint64_t half = tables.degree / 2;
    const Constants c = constantsFor(tables.prime);
    const V inv = _mm512_set1_epi64(static_cast<long long>(degree_inverse));
    const V inv_shoup = _mm512_set1_epi64(static_cast<long long>(degree_inverse_shoup));
    const V last = _mm512_set1_epi64(static_cast<long long>(last_root_scaled));
    const V last_shoup = _mm512_set1_epi64(static_cast<long long>(last_root_scaled_shoup));
    std::uint64_t* y = a + half;
    // There is one group of half-size n/2. The sum half is scaled by degree_inverse and the
    // difference half by last_root_scaled, so no separate scaling pass follows.
    for (std::uint64_t i = 0; i < half; i += 8) {
        const V u = _mm512_loadu_si512(a + i);
        const V v = _mm512_loadu_si512(y + i);
        const V sum = subIfAtLeast(_mm512_add_epi64(u, v), c.two_q);
        const V diff = _mm512_add_epi64(_mm512_sub_epi64(u, v), c.two_q);
        V low = mulShoupLazy(sum, inv, inv_shoup, c.q);
        V high = mulShoupLazy(diff, last, last_shoup, c.q);
        if (output_mod_factor == 1) {
            low = subIfAtLeast(low, c.q);
            high = subIfAtLeast(high, c.q);
        }
        _mm512_storeu_si512(a + i, low);
        _mm512_storeu_si512(y + i, high);
    }
}

} // namespace deb::avx512

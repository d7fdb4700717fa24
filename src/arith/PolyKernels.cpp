/*
 * Chooses a kernel on every call for each coefficient-wise modular operation. The AVX-512 kernel
 * is used when n is a multiple of 8 and the active level allows it. The AVX2 kernel is used when n
 * is a multiple of 4, the level is exactly AVX2 and, for Barrett products, q is below
 * kShortBarrettBound. Everything else goes to the portable loop. The x86 branches are compiled
 * only when simd::kX86Kernels is set. normalizeMod works out its constants and then hands the
 * per-entry work to one of two centred-mapping kernels.
 */
#include "arith/PolyKernels.hpp"

#include "base/SimdLevel.hpp"

namespace zok::detail::poly {

namespace {

bool useAvx512(uint64_t n) { return n % 8 == 0 && simd::active() >= simd::Level::Avx512; }

// This tests equality, not at least: on an AVX-512 level, an n that is a multiple of 4 but not of
// 8 takes the portable loop rather than the AVX2 one.
bool useAvx2(uint64_t n) { return n % 4 == 0 && simd::active() == simd::Level::Avx2; }

// The AVX2 products take the one-word quotient only.
bool useAvx2(uint64_t n, uint64_t q) { return q < kShortBarrettBound && useAvx2(n); }

} // namespace

// The products by the cheaper one-word quotient where q allows it; same results.
template <typename Store>
void forEachProduct(const uint64_t* a, const uint64_t* b, uint64_t n, const BarrettConstants& k, Store store) {
    // The bound is checked once per call, and shortBarrett(k.q) is derived once outside the loop;
    // store receives each index together with its product.
    if (k.q < kShortBarrettBound) {
        const ShortBarrett s = shortBarrett(k.q);
        for (uint64_t i = 0; i < n; ++i) store(i, mulModShort(a[i], b[i], s));
    } else {
        for (uint64_t i = 0; i < n; ++i) store(i, mulModBarrett(a[i], b[i], k));
    }
}

void addModPortable(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q) {
    // For inputs below q, a[i] + b[i] is below 2q, so one subtraction is enough: with q = 7, 5 + 4
    // = 9 becomes 2. The multiply-add loops below rely on the same bound for c[i] plus a reduced
    // product.
    for (uint64_t i = 0; i < n; ++i) c[i] = subtractIfAtLeast(a[i] + b[i], q);
}

void multModPortable(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const BarrettConstants& k) {
    forEachProduct(a, b, n, k, [c](uint64_t i, uint64_t p) { c[i] = p; });
}

void madModPortable(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
                    const BarrettConstants& k) {
    forEachProduct(a, b, n, k, [c, d, q = k.q](uint64_t i, uint64_t p) { d[i] = subtractIfAtLeast(c[i] + p, q); });
}

void madModScalarPortable(const uint64_t* a, uint64_t s, uint64_t sShoup, uint64_t* c, uint64_t n, uint64_t q) {
    for (uint64_t i = 0; i < n; ++i) {
        c[i] = subtractIfAtLeast(c[i] + shoupMul(a[i], s, sShoup, q), q);
    }
}

void madModShoupPortable(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                         uint64_t n, uint64_t q) {
    for (uint64_t i = 0; i < n; ++i) d[i] = subtractIfAtLeast(c[i] + shoupMul(a[i], b[i], bShoup[i], q), q);
}

void multModShoupPortable(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n,
                          uint64_t q) {
    for (uint64_t i = 0; i < n; ++i) c[i] = shoupMul(a[i], b[i], bShoup[i], q);
}

void reduceCentredPortable(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t lift, uint64_t g,
                           uint64_t ratio) {
    for (uint64_t i = 0; i < n; ++i) {
        // Entries above half stand for negative residues; adding lift moves them onto the same
        // class mod g.
        const uint64_t v = a[i] > half ? a[i] + lift : a[i];
        // ratio = floor(2^64 / g) makes the quotient estimate fall short by at most one, so v - g
        // * mulHigh(v, ratio) lies in [0, 2g) and one subtraction completes the reduction.
        c[i] = subtractIfAtLeast(v - g * mulHigh(v, ratio), g);
    }
}

void shiftUpperHalfPortable(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t add) {
    for (uint64_t i = 0; i < n; ++i) c[i] = a[i] > half ? a[i] + add : a[i];
}

void subMulScalarPortable(uint64_t* a, const uint64_t* b, uint64_t s, uint64_t sShoup, uint64_t n, uint64_t q) {
    // Adding q first keeps the subtraction from wrapping: for a and b below q, q + a - b lies in
    // (0, 2q).
    for (uint64_t i = 0; i < n; ++i) a[i] = shoupMul(q + a[i] - b[i], s, sShoup, q);
}

void addMod(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q) {
    if constexpr (simd::kX86Kernels) {
        if (useAvx512(n)) return addModAvx512(a, b, c, n, q);
        if (useAvx2(n)) return addModAvx2(a, b, c, n, q);
    }
    addModPortable(a, b, c, n, q);
}

void multMod(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const BarrettConstants& k) {
    if constexpr (simd::kX86Kernels) {
        if (useAvx512(n)) return multModAvx512(a, b, c, n, k);
        // The AVX2 product kernels take ShortBarrett constants, so they are chosen only for q
        // below kShortBarrettBound; larger q takes the portable loop.
        if (useAvx2(n, k.q)) return multModAvx2(a, b, c, n, shortBarrett(k.q));
    }
    multModPortable(a, b, c, n, k);
}

void madMod(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
            const BarrettConstants& k) {
    if constexpr (simd::kX86Kernels) {
        if (useAvx512(n)) return madModAvx512(a, b, c, d, n, k);
        if (useAvx2(n, k.q)) return madModAvx2(a, b, c, d, n, shortBarrett(k.q));
    }
    madModPortable(a, b, c, d, n, k);
}

void madModShoup(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                 uint64_t n, uint64_t q) {
    if constexpr (simd::kX86Kernels) {
        if (useAvx512(n)) return madModShoupAvx512(a, b, bShoup, c, d, n, q);
        if (useAvx2(n)) return madModShoupAvx2(a, b, bShoup, c, d, n, q);
    }
    madModShoupPortable(a, b, bShoup, c, d, n, q);
}

void multModShoup(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n, uint64_t q) {
    if constexpr (simd::kX86Kernels) {
        if (useAvx512(n)) return multModShoupAvx512(a, b, bShoup, c, n, q);
        if (useAvx2(n)) return multModShoupAvx2(a, b, bShoup, c, n, q);
    }
    multModShoupPortable(a, b, bShoup, c, n, q);
}

// A few multiplications per entry: far below the products it prepares, so one kernel serves every level.
void shoupValues(const uint64_t* a, uint64_t* c, uint64_t n, const BarrettConstants& k) {
    for (uint64_t i = 0; i < n; ++i) c[i] = shoupPrecompute(a[i], k);
}

void madModScalar(const uint64_t* a, uint64_t s, uint64_t sShoup, uint64_t* c, uint64_t n, uint64_t q) {
    if constexpr (simd::kX86Kernels) {
        // Only an AVX-512 kernel is dispatched here; every other level, AVX2 included, uses the
        // portable loop.
        if (useAvx512(n)) return madModScalarAvx512(a, s, sShoup, c, n, q);
    }
    madModScalarPortable(a, s, sShoup, c, n, q);
}

} // namespace zok::detail::poly

namespace zok::detail::poly {

void normalizeMod(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t f, uint64_t g, uint64_t ratio) {
    const uint64_t half = f / 2;
    // f mod g is computed with the same Barrett estimate plus one subtraction. Example: f = 17 and
    // g = 5 give half = 8 and f mod g = 2, so lift = 3; a = 15, read as -2, becomes 18, which
    // reduces to 3 = -2 mod 5. When g divides f, lift = g, which still adds 0 mod g.
    if (g <= half) {
        // The negative half moves up by g - (f mod g); then everything is reduced mod g.
        const uint64_t lift = g - subtractIfAtLeast(f - g * mulHigh(f, ratio), g);
        if constexpr (simd::kX86Kernels) {
            // The g > 4 test matches the AVX-512 kernel's need for ratio to stay below 2^62.
            if (useAvx512(n) && g > 4) return reduceCentredAvx512(a, c, n, half, lift, g, ratio);
        }
        reduceCentredPortable(a, c, n, half, lift, g, ratio);
    } else {
        // Every value already fits below g once the negative half is moved by g - f.
        if constexpr (simd::kX86Kernels) {
            // a > half and g > half make a + g - f at least 1, and a < f keeps it below g.
            // Example: f = 10 and g = 7 give half = 5, and g - f wraps to 2^64 - 3; a = 8, read as
            // -2, wraps to 5 = -2 mod 7.
            if (useAvx512(n)) return shiftUpperHalfAvx512(a, c, n, half, g - f);
        }
        shiftUpperHalfPortable(a, c, n, half, g - f);
    }
}

void subMulScalar(uint64_t* a, const uint64_t* b, uint64_t s, uint64_t sShoup, uint64_t n, uint64_t q) {
    if constexpr (simd::kX86Kernels) {
        // As with madModScalar, only AVX-512 is dispatched and every other level takes the
        // portable loop.
        if (useAvx512(n)) return subMulScalarAvx512(a, b, s, sShoup, n, q);
    }
    subMulScalarPortable(a, b, s, sShoup, n, q);
}

} // namespace zok::detail::poly

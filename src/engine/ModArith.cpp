/*
 * Wraps one prime q below 2^61 and a ring degree. The constructor validates both and builds an NTT
 * only for NTT_NATIVE. The methods apply element-wise modular operations to residue arrays; some
 * take a length n, and the others work on degree_ entries. Products use the shared poly kernels
 * with Barrett constants from modulus_, or a Shoup precomputation when one factor is a constant. A
 * template factor of 2 leaves results lazily reduced, and the vector-of-pointer overloads throw
 * std::runtime_error.
 */
#include "engine/ModArith.hpp"

#include "arith/PolyKernels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace deb {

using zok::detail::barrettReduceLazy;
using zok::detail::u128;
namespace poly = zok::detail::poly;

inline std::uint64_t subIfAtLeast(std::uint64_t x, std::uint64_t bound) {
    return zok::detail::subtractIfAtLeast(x, bound);
}
inline std::uint64_t mulShoupLazy(std::uint64_t x, std::uint64_t c, std::uint64_t c_shoup, std::uint64_t q) {
    return zok::detail::shoupMulLazy(x, c, c_shoup, q);
}
inline std::uint64_t shoupQuotient(std::uint64_t c, std::uint64_t q) { return zok::detail::shoupPrecompute(c, q); }

namespace {

// Keeps every Barrett estimate within one subtraction of the residue.
constexpr std::uint64_t kMaxPrime = std::uint64_t{1} << 61;

std::uint64_t checkedPrime(unsigned degree, std::uint64_t prime, NttType type) {
    // Any NTT type other than NTT_NATIVE and NTT_NONE is refused before the degree or prime is
    // checked.
    if (type != NTT_NATIVE && type != NTT_NONE) {
        throw std::runtime_error("[ModArith] Not supported NTT type");
    }
    if (degree == 0) {
        throw std::invalid_argument("[ModArith] degree must be positive");
    }
    if (prime < 2 || prime >= kMaxPrime) {
        throw std::invalid_argument("[ModArith] prime must be at least 2 and below 2^61");
    }
    return prime;
}

[[noreturn]] void notImplemented(const char* what) {
    throw std::runtime_error(std::string("[ModArith] ") + what + " with vector of pointers is not implemented");
}

} // namespace

ModArith::ModArith(unsigned degree, std::uint64_t prime, NttType type)
    : prime_(checkedPrime(degree, prime, type)), modulus_(prime), degree_(degree), ntt_type_(type),
      ntt_(type == NTT_NATIVE ? std::make_shared<NTT>(degree, prime) : nullptr) {}

void ModArith::addVector(std::uint64_t* dst, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t n) const {
    for (std::uint64_t i = 0; i < n; ++i) {
        // Inputs in [0, q) sum below 2q < 2^62, so one conditional subtraction reduces them.
        dst[i] = subIfAtLeast(a[i] + b[i], prime_);
    }
}

void ModArith::subVector(std::uint64_t* dst, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t n) const {
    for (std::uint64_t i = 0; i < n; ++i) {
        dst[i] = subtract(a[i], b[i]);
    }
}

void ModArith::mulVector(std::uint64_t* dst, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t n) const {
    poly::multMod(a, b, dst, n, modulus_.barrett());
}

void ModArith::mulSubVector(std::uint64_t* dst, const std::uint64_t* base, const std::uint64_t* x,
                            const std::uint64_t* y, std::uint64_t n) const {
    // Products in blocks through the shared kernel, then the subtraction; a block
    // is read before its part of dst is written, so dst may alias any input.
    constexpr std::uint64_t kBlock = 512;
    // The buffer takes 4 KiB on the stack; n = 1300 runs blocks of 512, 512 and 276.
    std::array<std::uint64_t, kBlock> products;
    for (std::uint64_t start = 0; start < n; start += kBlock) {
        const std::uint64_t len = std::min(kBlock, n - start);
        poly::multMod(x + start, y + start, products.data(), len, modulus_.barrett());
        for (std::uint64_t i = 0; i < len; ++i) {
            dst[start + i] = subtract(base[start + i], products[i]);
        }
    }
}

void ModArith::mulVector(std::uint64_t* dst0, std::uint64_t* dst1, const std::uint64_t* x, const std::uint64_t* y0,
                         const std::uint64_t* y1) const {
    for (std::uint64_t i = 0; i < degree_; ++i) {
        // Both inputs at index i are read before either output is written, so dst0 or dst1 may
        // alias x, y0 or y1.
        const std::uint64_t xi = x[i];
        const std::uint64_t p1 = mulBarrett(y1[i], xi);
        dst0[i] = mulBarrett(y0[i], xi);
        dst1[i] = p1;
    }
}

void ModArith::mulAddVector(std::uint64_t* acc, const std::uint64_t* a, const std::uint64_t* b) const {
    poly::madMod(a, b, acc, degree_, modulus_.barrett());
}

void ModArith::mulAddVector(std::uint64_t* acc0, std::uint64_t* acc1, const std::uint64_t* x, const std::uint64_t* y0,
                            const std::uint64_t* y1) const {
    // Each accumulator gets its own y times the shared x, over degree_ entries.
    mulAddVector(acc0, y0, x);
    mulAddVector(acc1, y1, x);
}

void ModArith::tensorVector(std::uint64_t* d0, std::uint64_t* d1, std::uint64_t* d2, const std::uint64_t* a0,
                            const std::uint64_t* a1, const std::uint64_t* b0, const std::uint64_t* b1) const {
    for (std::uint64_t i = 0; i < degree_; ++i) {
        // Loading all four inputs first lets the outputs alias them.
        const std::uint64_t x0 = a0[i], x1 = a1[i], y0 = b0[i], y1 = b1[i];
        const std::uint64_t high = mulBarrett(x1, y1);
        const std::uint64_t low = mulBarrett(x0, y0);
        // Three products instead of four: (x0 + x1)(y0 + y1) - x1 y1 - x0 y0 = x0 y1 + x1 y0. With
        // q = 7, x = (2, 3) and y = (4, 5), high is 1, low is 1 and sum is 5·2 = 3, so d0 = 1,
        // which equals 22 mod 7.
        const std::uint64_t sum = mulBarrett(subIfAtLeast(x0 + x1, prime_), subIfAtLeast(y0 + y1, prime_));
        // sum - high - low, kept in [0, q) by adding q before each subtraction.
        const std::uint64_t mixed = subIfAtLeast(sum + prime_ - high, prime_);
        d0[i] = subIfAtLeast(mixed + prime_ - low, prime_);
        d1[i] = high;
        d2[i] = low;
    }
}

void ModArith::constAdd(const std::uint64_t* src, std::uint64_t c, std::uint64_t* dst, std::uint64_t n) const {
    // c may be any 64-bit value; it is reduced once and then added to each entry.
    const std::uint64_t reduced = reduceWord(c);
    for (std::uint64_t i = 0; i < n; ++i) {
        dst[i] = subIfAtLeast(src[i] + reduced, prime_);
    }
}

template <int OutputModFactor>
void ModArith::constMult(const std::uint64_t* src, std::uint64_t c, std::uint64_t* dst, std::uint64_t n) const {
    static_assert(OutputModFactor == 1 || OutputModFactor == 2);
    const std::uint64_t reduced = reduceWord(c);
    // The Shoup quotient is computed once and reused for every entry.
    const std::uint64_t reduced_shoup = shoupQuotient(reduced, prime_);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t r = mulShoupLazy(src[i], reduced, reduced_shoup, prime_);
        // Factor 2 skips the final subtraction and returns the lazy Shoup product as it is.
        dst[i] = OutputModFactor == 1 ? subIfAtLeast(r, prime_) : r;
    }
}

template <int OutputModFactor>
void ModArith::subAndConstMult(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t c, std::uint64_t* dst,
                               std::uint64_t n) const {
    static_assert(OutputModFactor == 1 || OutputModFactor == 2);
    const std::uint64_t reduced = reduceWord(c);
    const std::uint64_t reduced_shoup = shoupQuotient(reduced, prime_);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Adding q first keeps the unsigned difference from wrapping when b[i] > a[i].
        const std::uint64_t r = mulShoupLazy(prime_ + a[i] - b[i], reduced, reduced_shoup, prime_);
        dst[i] = OutputModFactor == 1 ? subIfAtLeast(r, prime_) : r;
    }
}

void ModArith::normalizeModVector(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t p,
                                  std::uint64_t n) const {
    poly::normalizeMod(src, dst, n, p, prime_, modulus_.barrett().ratio);
}

template <bool Accumulate>
void ModArith::normalizeModAndConstMult(const std::uint64_t* src, std::uint64_t c, std::uint64_t p,
                                        std::uint64_t* dst) const {
    const std::uint64_t half = p / 2;
    // Entries above p/2 stand for x - p, which is x + (q - p mod q) modulo q. With p = 11, q = 7
    // and x = 9, shift is 3 and lifted is 12 ≡ 5 ≡ -2 mod 7.
    const std::uint64_t shift = prime_ - reduceWord(p);
    const std::uint64_t reduced = reduceWord(c);
    const std::uint64_t reduced_shoup = shoupQuotient(reduced, prime_);
    for (std::uint64_t i = 0; i < degree_; ++i) {
        const std::uint64_t lifted = src[i] > half ? src[i] + shift : src[i];
        const std::uint64_t r = mulShoupLazy(lifted, reduced, reduced_shoup, prime_);
        // Accumulate adds into dst and subtracts 2q at most once, which keeps dst in [0, 2q) when
        // dst and r start below 2q.
        dst[i] = Accumulate ? subIfAtLeast(dst[i] + r, modulus_.twice()) : r;
    }
}

void ModArith::innerProduct(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out, std::uint64_t n) const {
    std::uint64_t sum = 0;
    std::uint64_t wraps = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const u128 z = static_cast<u128>(a[i]) * b[i];
        // Each lazily reduced product is added to a 64-bit sum, and the carries are counted in
        // wraps, so wraps·2^64 + sum is the exact total, reduced once at the end.
        const std::uint64_t t =
            barrettReduceLazy(static_cast<std::uint64_t>(z >> 64), static_cast<std::uint64_t>(z), modulus_.barrett());
        sum += t;
        wraps += (sum < t);
    }
    *out = zok::detail::barrettReduce(wraps, sum, modulus_.barrett());
}

bool ModArith::isZero(const std::uint64_t* src) const {
    return std::all_of(src, src + degree_, [](std::uint64_t x) { return x == 0; });
}

void ModArith::multMonomial(const std::uint64_t* src, std::uint64_t* dst, std::uint64_t n, std::int64_t k) const {
    // Negating in unsigned arithmetic gives |k| even for the most negative int64_t.
    const std::uint64_t shift = k < 0 ? -static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
    // shift = n is allowed: X^n = -1, so every coefficient is negated in place.
    if (shift > n) {
        throw std::invalid_argument("[ModArith] multMonomial: |k| exceeds the degree");
    }
    if (dst != src) {
        std::copy_n(src, n, dst);
    }
    // X^k rotates the coefficients; those passing X^n change sign.
    if (k >= 0) {
        // With n = 4 and k = 1, (a, b, c, d) becomes (-d, a, b, c); k = -1 gives (b, c, d, -a).
        std::rotate(dst, dst + (n - shift), dst + n);
        std::transform(dst, dst + shift, dst, [this](std::uint64_t x) { return negate(x); });
    } else {
        std::rotate(dst, dst + shift, dst + n);
        std::transform(dst + (n - shift), dst + n, dst + (n - shift), [this](std::uint64_t x) { return negate(x); });
    }
}

void ModArith::conjugateInvert(const std::uint64_t* src, std::uint64_t* dst, std::uint64_t n, std::uint64_t a) const {
    // a = 0 leaves the first entry in place and reverses and negates the rest.
    if (a >= n) {
        throw std::invalid_argument("[ModArith] conjugateInvert: shift must be below the degree");
    }
    if (dst != src) {
        std::copy_n(src, n, dst);
    }
    // dst[j] = src[a - j] for j <= a, -src[n + a - j] above.
    std::reverse(dst, dst + a + 1);
    std::reverse(dst + a + 1, dst + n);
    std::transform(dst + a + 1, dst + n, dst + a + 1, [this](std::uint64_t x) { return negate(x); });
}

std::uint64_t ModArith::makeInteger(double value, double log_scale) const {
    const double magnitude = std::fabs(value) * std::exp2(log_scale);
    // The negated comparison also rejects NaN.
    if (!(magnitude < 0x1p128)) {
        throw std::overflow_error("[ModArith] makeInteger: scaled value does not fit in 128 bits");
    }
    // The cast truncates toward zero, and the residue of the magnitude is negated for negative
    // values.
    const auto t = static_cast<u128>(magnitude);
    const std::uint64_t f = zok::detail::barrettReduce(static_cast<std::uint64_t>(t >> 64),
                                                       static_cast<std::uint64_t>(t), modulus_.barrett());
    return value < 0 ? prime_ - f : f;
}

void ModArith::mulAddVector(std::vector<std::uint64_t*>&, const std::vector<const std::uint64_t*>&,
                            const std::vector<const std::uint64_t*>&) const {
    notImplemented("mulAddVector");
}

void ModArith::mulVector(std::vector<std::uint64_t*>&, const std::vector<const std::uint64_t*>&,
                         const std::vector<const std::uint64_t*>&) const {
    notImplemented("mulVector");
}

void ModArith::frobeniusAndMulAddVector(std::vector<std::uint64_t*>&, const std::vector<const std::uint64_t*>&,
                                        const std::vector<const std::uint64_t*>&, int) const {
    notImplemented("frobeniusAndMulAddVector");
}

void ModArith::frobeniusAndMulVector(std::vector<std::uint64_t*>&, const std::vector<const std::uint64_t*>&,
                                     const std::vector<const std::uint64_t*>&, int) const {
    notImplemented("frobeniusAndMulVector");
}

// Explicit instantiations let other translation units use these template members.
template void ModArith::constMult<1>(const std::uint64_t*, std::uint64_t, std::uint64_t*, std::uint64_t) const;
template void ModArith::constMult<2>(const std::uint64_t*, std::uint64_t, std::uint64_t*, std::uint64_t) const;
template void ModArith::subAndConstMult<1>(const std::uint64_t*, const std::uint64_t*, std::uint64_t, std::uint64_t*,
                                           std::uint64_t) const;
template void ModArith::subAndConstMult<2>(const std::uint64_t*, const std::uint64_t*, std::uint64_t, std::uint64_t*,
                                           std::uint64_t) const;
template void ModArith::normalizeModAndConstMult<false>(const std::uint64_t*, std::uint64_t, std::uint64_t,
                                                        std::uint64_t*) const;
template void ModArith::normalizeModAndConstMult<true>(const std::uint64_t*, std::uint64_t, std::uint64_t,
                                                       std::uint64_t*) const;

} // namespace deb

#include "random/alea-gaussian.hpp"

#include "base/SecureWipe.hpp"

#include <bit>
#include <cmath>

namespace zok::detail::alea_gaussian {

namespace {

constexpr double kTwoPowMinus32 = 2.3283064365386963e-10;
constexpr double kTwoPi = 6.283185307179586;

// Error budget of the fast path, relative to rho:
// - -ln u: reduced to u = 2^e f with f in [sqrt(1/2), sqrt(2)), ln f = 2 atanh(s) with
//   s = (f - 1) / (f + 1), |s| <= 0.1716, z = s^2 <= 0.02944; the series cut after z^5
//   leaves at most z^6 / 13 / (1 - z) < 5.2e-11 relative, rounding about 1e-15. For
//   e <= -1, |e| ln 2 >= 2 |ln f|, so the difference keeps the relative error below
//   5.3e-11; rho = sqrt(-2 ln u) sigma then errs by at most 2.7e-11 relative.
// - cos and sin of theta: the word's angle is split exactly into a quarter turn n and
//   phi = d 2 pi 2^-32 with |d| <= 2^29, |phi| <= pi/4 (phi off by at most 1.8e-16);
//   Taylor series to phi^10 and phi^11 leave at most 1.2e-10 and 7e-12, rounding about
//   1e-15.
// - The library path errs by a few units in the last place: log, cos and sin within a few
//   ulps, theta rounded twice (1.4e-15 absolute), rho and the products rounded.
// So the fast product and the library product differ by less than 1.5e-10 rho. A value
// is taken when it lies farther than kTolerance rho (6e-8 rho, 400 times that margin)
// from every rounding boundary k + 1/2; for sigma = 3.2 about one value in a million is not.
constexpr double kTolerance = 0x1p-24;

constexpr double kLn2 = 0.6931471805599453;
constexpr uint64_t kSqrt2Mantissa = 0x6A09E667F3BCDull; // of 1.4142135623730951
constexpr double kAngleUnit = kTwoPi * kTwoPowMinus32;  // exact: a power-of-two scaling

// The loops below use only operations that the baseline vector unit has (no 64-bit
// integer conversions, no rounding instructions), so that the compiler can vectorise
// them: integers below 2^52 convert through the exponent of 2^52.
constexpr double kTwoPow52 = 0x1p52;
constexpr uint64_t kTwoPow52Bits = 0x4330000000000000ull;

inline double fromSmall(uint64_t v) { return std::bit_cast<double>(v | kTwoPow52Bits) - kTwoPow52; }

// sqrt(-2 ln(m 2^-32)) for m in [1, 2^32].
inline double radius(uint64_t m) {
    const double u = fromSmall(m) * kTwoPowMinus32;
    const uint64_t bits = std::bit_cast<uint64_t>(u);
    // u = 2^e f with f in [1, 2), then f halved (and e raised) when f >= sqrt(2): when
    // the mantissa field reaches that of sqrt(2).
    const uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFull;
    const uint64_t high = (mantissa + (0x0010000000000000ull - kSqrt2Mantissa)) >> 52;
    const double e = fromSmall((bits >> 52) + high) - 1023.0;
    const double f = std::bit_cast<double>((mantissa | 0x3FF0000000000000ull) - (high << 52));
    const double s = (f - 1.0) / (f + 1.0);
    const double z = s * s;
    const double series = 1.0 + z * (1.0 / 3 + z * (1.0 / 5 + z * (1.0 / 7 + z * (1.0 / 9 + z * (1.0 / 11)))));
    return std::sqrt(2.0 * (-e * kLn2 - 2.0 * s * series));
}

// cos and sin of 2 pi hi 2^-32 for a 32-bit hi, as bits.
inline void turn(uint64_t hi, uint64_t& cosBits, uint64_t& sinBits) {
    const uint64_t quarter = (hi + (uint64_t{1} << 29)) >> 30; // nearest quarter turn, 0 ... 4
    const double d = fromSmall(hi + (uint64_t{1} << 29) - (quarter << 30)) - 0x1p29;
    const double phi = d * kAngleUnit;
    const double z = phi * phi;
    const double c = 1.0 - z * (1.0 / 2 - z * (1.0 / 24 - z * (1.0 / 720 - z * (1.0 / 40320 - z * (1.0 / 3628800)))));
    const double s =
        phi * (1.0 - z * (1.0 / 6 - z * (1.0 / 120 - z * (1.0 / 5040 - z * (1.0 / 362880 - z * (1.0 / 39916800))))));
    // theta = n pi/2 + phi: odd n swap cos and sin; n = 1, 2 negate cos, n = 2, 3 sin.
    const uint64_t n = quarter & 3;
    const uint64_t swap = 0 - (n & 1);
    const uint64_t cb = std::bit_cast<uint64_t>(c);
    const uint64_t sb = std::bit_cast<uint64_t>(s);
    cosBits = ((sb & swap) | (cb & ~swap)) ^ (((n + 1) & 2) << 62);
    sinBits = ((cb & swap) | (sb & ~swap)) ^ ((n & 2) << 62);
}

// The nearest integer of |x| below 2^52, in the low bits of the result.
inline double shiftedMagnitude(double x) { return std::fabs(x) + kTwoPow52; }

// Distance of x from the nearest rounding boundary k + 1/2, less tolerance: x is decided
// when this is not negative (the tolerance exceeds 1/2 beyond 2^51, so nothing is decided
// there). Its sign bit is what the checks read.
inline double margin(double x, double tolerance) {
    const double distance = std::fabs(std::fabs(x) - (shiftedMagnitude(x) - kTwoPow52));
    return (0.5 - distance) - tolerance;
}

inline bool isClear(double x, double tolerance) { return std::bit_cast<uint64_t>(margin(x, tolerance)) >> 63 == 0; }

// x rounded half away from zero where isClear.
template <class T>
inline T rounded(double x) {
    const int64_t magnitude = std::bit_cast<int64_t>(shiftedMagnitude(x)) - std::bit_cast<int64_t>(kTwoPow52);
    const int64_t negative = -static_cast<int64_t>(std::bit_cast<uint64_t>(x) >> 63);
    return static_cast<T>((magnitude ^ negative) - negative);
}

} // namespace

template <class T>
void exactPair(uint64_t word, double sigma, T* out) {
    const double u = (static_cast<double>(word & 0xFFFFFFFFu) + 1.0) * kTwoPowMinus32;
    const double rho = std::sqrt(-2.0 * std::log(u)) * sigma;
    const double theta = (static_cast<double>(word >> 32) * kTwoPowMinus32) * kTwoPi;
    if constexpr (sizeof(T) == 4) {
        out[0] = static_cast<T>(std::lround(rho * std::cos(theta)));
        out[1] = static_cast<T>(std::lround(rho * std::sin(theta)));
    } else {
        out[0] = static_cast<T>(std::llround(rho * std::cos(theta)));
        out[1] = static_cast<T>(std::llround(rho * std::sin(theta)));
    }
}

template <class T>
size_t pairs(const uint64_t* words, size_t count, double sigma, T* out) {
    // Block by block, one simple loop per step, so that many words are in flight at once.
    constexpr size_t kBlock = 64;
    double rho[kBlock];
    double values[2 * kBlock];
    double tolerances[2 * kBlock];
    size_t recomputed = 0;
    for (size_t start = 0; start < count; start += kBlock) {
        const size_t n = count - start < kBlock ? count - start : kBlock;
        const uint64_t* w = words + start;
        T* o = out + 2 * start;
        for (size_t i = 0; i < n; ++i) rho[i] = radius((w[i] & 0xFFFFFFFFu) + 1) * sigma;
        for (size_t i = 0; i < n; ++i) {
            uint64_t cosBits;
            uint64_t sinBits;
            turn(w[i] >> 32, cosBits, sinBits);
            values[2 * i] = rho[i] * std::bit_cast<double>(cosBits);
            values[2 * i + 1] = rho[i] * std::bit_cast<double>(sinBits);
            tolerances[2 * i] = rho[i] * kTolerance;
            tolerances[2 * i + 1] = rho[i] * kTolerance;
        }
        for (size_t j = 0; j < 2 * n; ++j) o[j] = rounded<T>(values[j]);
        uint64_t signs = 0;
        for (size_t j = 0; j < 2 * n; ++j) signs |= std::bit_cast<uint64_t>(margin(values[j], tolerances[j]));
        if (signs >> 63 == 0) continue;
        for (size_t i = 0; i < n; ++i) {
            if (!isClear(values[2 * i], tolerances[2 * i]) || !isClear(values[2 * i + 1], tolerances[2 * i + 1])) {
                exactPair(w[i], sigma, o + 2 * i);
                ++recomputed;
            }
        }
    }
    // The radii and values are those of secret errors.
    secureWipe(rho, sizeof rho);
    secureWipe(values, sizeof values);
    return recomputed;
}

template void exactPair<int32_t>(uint64_t, double, int32_t*);
template void exactPair<int64_t>(uint64_t, double, int64_t*);
template size_t pairs<int32_t>(const uint64_t*, size_t, double, int32_t*);
template size_t pairs<int64_t>(const uint64_t*, size_t, double, int64_t*);

} // namespace zok::detail::alea_gaussian

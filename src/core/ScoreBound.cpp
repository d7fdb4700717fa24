/*
 * Guards decrypted scores against wrapping around the modulus. scoreBound gives the largest score
 * magnitude that can be represented at a given score scale. requireScoresWithinBound rejects
 * decrypted scores beyond that bound. fittingQueryScaleBits picks the largest query scale whose
 * worst-case scores stay within the bound, using norms that vectorNorm computes.
 */
#include <zok/Error.hpp>
#include <zok/ScoreBound.hpp>

#include <cmath>
#include <cstdio>
#include <string>

namespace zok {

namespace {

std::string number(double value) {
    char text[32];
    // Six significant digits keep error messages short; for example, 0.000123456789 prints as
    // 0.000123457.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

// A score scale of 2^s leaves 2^(kScoreBoundBits - s) as the largest magnitude; each extra scale
// bit halves it.
double scoreBound(int scoreScaleBits) { return std::ldexp(1.0, kScoreBoundBits - scoreScaleBits); }

void requireScoresWithinBound(const float* scores, std::size_t n, int scoreScaleBits) {
    const double bound = scoreBound(scoreScaleBits);
    // A margin of 1/1024 of the bound absorbs decryption noise, so a score sitting at the bound is
    // not reported as wrapped.
    const double noise = bound / 1024;
    // With n = 0 nothing is checked and the call returns normally.
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(double(scores[i])) > bound + noise)
            throw DecryptionError("Item ", i, " scores ", number(scores[i]), ", beyond the +-", number(bound),
                                  " that scores at 2^", scoreScaleBits, " keep below 2^", kScoreBoundBits,
                                  " (a quarter of Q): the scores have wrapped around (normalise the vectors or "
                                  "encrypt at smaller scales) or were decrypted with another key set's secret key");
}

double vectorNorm(const float* values, std::size_t n) {
    double sum = 0;
    // Squares are summed in double, so large float components do not overflow the float range.
    for (std::size_t i = 0; i < n; ++i) sum += double(values[i]) * double(values[i]);
    return std::sqrt(sum);
}

int fittingQueryScaleBits(double queryNorm, double itemMaxNorm, int itemScaleBits, int maxBits) {
    if (!std::isfinite(queryNorm) || !std::isfinite(itemMaxNorm) || queryNorm < 0 || itemMaxNorm < 0)
        throw InvalidInputError("Norms must be finite and not negative, got ", queryNorm, " and ", itemMaxNorm);
    const double product = queryNorm * itemMaxNorm;
    // When either norm is 0 every score is 0 at any scale, so the largest scale allowed is
    // returned.
    if (product == 0) return maxBits;
    // room is the largest exponent for which product * 2^(itemScaleBits + room) stays at or below
    // 2^kScoreBoundBits. For example, items at 2^20 with a product of 8 leave kScoreBoundBits -
    // 23.
    const double room = kScoreBoundBits - itemScaleBits - std::log2(product);
    if (room >= maxBits) return maxBits;
    const double bits = std::floor(room); // -inf for a product beyond double's range
    // This estimates how many bits the scaled query's norm keeps; for example, a unit-norm query
    // at 2^12 keeps 12 bits.
    const double precision = std::log2(queryNorm) + bits;
    if (bits < 0 || precision < kQueryPrecisionBits)
        throw InvalidInputError("A query of norm ", number(queryNorm), " against items of norm up to ",
                                number(itemMaxNorm), " at 2^", itemScaleBits, " keeps its scores below 2^",
                                kScoreBoundBits, " only at a query scale of 2^", number(bits), ", which leaves it ",
                                number(precision), " bits of precision (", kQueryPrecisionBits,
                                " needed): normalise the vectors, or encode the items at a smaller scale");
    return static_cast<int>(bits);
}

} // namespace zok

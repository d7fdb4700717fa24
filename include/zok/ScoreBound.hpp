#pragma once

#include <zok/Export.hpp>

#include <cstddef>

namespace zok {

// Scores are decrypted centred modulo the 58-bit prime Q, so a score whose value at its scale
// reaches Q/2 wraps around into a wrong one. No score exceeds ||q|| * max||x|| (Cauchy-Schwarz),
// so the scores of a query q against items x keep a margin of two below Q/2 when
//     ||q|| * max||x|| * 2^(query scale bits + item scale bits) <= 2^56.
inline constexpr int kScoreBoundBits = 56;
// A query fitted under the bound keeps at least 2^20 steps across its length (||q|| * scale).
inline constexpr int kQueryPrecisionBits = 20;

// The largest |score| that scores decrypted at 2^scoreScaleBits (query times items) keep.
ZOK_API double scoreBound(int scoreScaleBits);

// Refuses n scores decrypted at 2^scoreScaleBits of which one passes the bound by more than the
// decryption noise (1/1024 of it): it has wrapped around or come near Q/2, or the secret key is not
// the one the result was made for (its scores then spread over all of +-Q/2).
// @throws DecryptionError naming the first such item, its score and the bound.
ZOK_API void requireScoresWithinBound(const float* scores, std::size_t n, int scoreScaleBits);

// The L2 norm of n values, summed in double precision.
ZOK_API double vectorNorm(const float* values, std::size_t n);

// The query scale, as its exponent s, for a query of norm queryNorm against items of norm up to
// itemMaxNorm encoded at 2^itemScaleBits: the largest s <= maxBits within the bound.
// @throws InvalidInputError, with the numbers, for a norm that is negative or not finite, and when
//         the bound pushes s below 0 or below maxBits with ||q|| * 2^s under 2^20: the norms are too
//         large for the items' scale and the scores would lose their precision.
ZOK_API int fittingQueryScaleBits(double queryNorm, double itemMaxNorm, int itemScaleBits, int maxBits);

} // namespace zok

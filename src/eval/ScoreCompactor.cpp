#include "eval/ScoreCompactor.hpp"

#include "eval/WorkerThreads.hpp"

#include "arith/Modular.hpp"
#include "engine/Presets.hpp"
#include "query/CompactModulus.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace zok::eval::detail {

namespace {

using zok::detail::CompactScores;
using zok::detail::kDegree;
using zok::detail::Poly;
using zok::detail::u128;

// The noise budget of the switch from Q to q' (in units of q', per coefficient of b + a s):
// rounding b and each coefficient of a to q' / Q of themselves leaves errors uniform in
// [-1/2, 1/2]; those of a reach a score through s, a ternary secret of Hamming weight h,
// so they add up to variance h / 12, and b's to 1 / 12. Dropping d low bits of b' adds an
// error uniform in [-2^(d-1), 2^(d-1)], variance 4^d / 12. The sum is close to Gaussian
// with sigma = sqrt((1 + h + 4^d) / 12); a score of scale D under Q moves by that much
// times Q / (q' D). kTailSigmas bounds the largest of many: a Gaussian passes 7 sigma with
// probability 2.6e-12, so not once in the scores of a thousand answers of a billion items.
// The query's own encryption noise and the items' rounding come on top of this, as in
// the full form. With h = 2730 the switch alone has sigma 15.1; dropping 5 bits (sigma
// 17.7) costs little precision and saves 5 bits per item, so the search below settles
// near there: each modulus bit halves the error for two bits per item (one in a', one in
// b'), each dropped bit saves one.
constexpr double kTailSigmas = 7.0;
constexpr double kHammingWeight = deb::ZokBase::hamming_weight;

// round(x q / Q) mod q for x < Q: floor(x q / Q) estimated from ratio = floor(q 2^64 / Q)
// (at most one short), then the rounding fixed by the remainder.
uint64_t switchModulus(uint64_t x, uint64_t bigQ, uint64_t q, uint64_t ratio) {
    const u128 numerator = static_cast<u128>(x) * q + (bigQ >> 1);
    uint64_t t = zok::detail::mulHigh(x, ratio);
    u128 remainder = numerator - static_cast<u128>(t) * bigQ;
    while (remainder >= bigQ) {
        ++t;
        remainder -= bigQ;
    }
    return t == q ? 0 : t;
}

} // namespace

double compactScoreError(CompactBits bits, double scoreScale, uint64_t q) {
    const double sigma = std::sqrt((1.0 + kHammingWeight + std::ldexp(1.0, 2 * int(bits.droppedBits))) / 12.0);
    return kTailSigmas * sigma * static_cast<double>(q) /
           (static_cast<double>(zok::detail::compactModulus(bits.modulusBits)) * scoreScale);
}

CompactBits chooseCompactBits(double scoreScale, double maxError, uint64_t q) {
    if (!std::isfinite(scoreScale) || scoreScale <= 0.0 || !std::isfinite(maxError) || maxError <= 0.0)
        throw InvalidInputError("A compact answer needs a positive finite score scale and error, got ", scoreScale,
                                " and ", maxError);
    bool found = false;
    CompactBits best{0, 0};
    unsigned bestCost = 0;
    for (unsigned m = CompactScores::kMinModulusBits; m <= CompactScores::kMaxModulusBits; ++m)
        for (unsigned d = 0; d <= CompactScores::kMaxDroppedBits && d < m; ++d) {
            const CompactBits bits{m, d};
            const unsigned cost = 2 * m - d;
            if (compactScoreError(bits, scoreScale, q) > maxError) continue;
            if (!found || cost < bestCost ||
                (cost == bestCost && compactScoreError(bits, scoreScale, q) < compactScoreError(best, scoreScale, q))) {
                found = true;
                best = bits;
                bestCost = cost;
            }
        }
    if (!found)
        throw InvalidInputError("A compact answer cannot keep the score error below ", maxError, " at score scale ",
                                scoreScale);
    return best;
}

CompactScores compactScores(const zok::detail::ContextImpl& context, const zok::detail::IData& full, CompactBits bits,
                            unsigned threads) {
    if (full.level != 0 || full.itemCount == 0 || full.itemCount > UINT32_MAX)
        throw InvalidInputError("A compact answer is made from a level-0 result of 1 to 2^32 - 1 items");
    CompactScores out;
    out.itemCount = static_cast<uint32_t>(full.itemCount);
    out.rank = full.rank;
    out.modulusBits = bits.modulusBits;
    out.droppedBits = bits.droppedBits;
    out.checkShape();
    if (full.getPoly(0, 0).size() < out.ciphertextCount() * kDegree ||
        full.getPoly(1, 0).size() < out.ciphertextCount() * kDegree)
        throw InvalidInputError("The result holds fewer ciphertexts than its ", full.itemCount, " items need");
    out.a.resize(out.ciphertextCount() * kDegree);
    out.b.resize(out.itemCount);

    const uint64_t bigQ = context.getParam()->getPrimeQ();
    const uint64_t q = out.modulus();
    const uint64_t ratio = zok::detail::shoupPrecompute(q, bigQ);
    const auto& small = zok::detail::compactTransform(bits.modulusBits);
    const uint64_t rank = out.rank, perRankMask = kDegree / out.rank - 1;
    const int perRankShift = std::countr_zero(kDegree / out.rank);
    const uint64_t half = bits.droppedBits == 0 ? 0 : uint64_t{1} << (bits.droppedBits - 1);
    splitAcross(threads, out.ciphertextCount(), [&](unsigned, uint64_t begin, uint64_t end) {
        Poly poly;
        for (uint64_t c = begin; c < end; ++c) {
            // a': coefficients mod Q, switched, into the transform mod q'.
            uint64_t* a = out.a.data() + c * kDegree;
            std::copy_n(full.getPolyData(1, 0) + c * kDegree, kDegree, a);
            context.getNttQ().computeBackward<1>(a);
            for (uint64_t j = 0; j < kDegree; ++j) a[j] = switchModulus(a[j], bigQ, q, ratio);
            small.computeForward<1>(a);
            // b': switched, rounded to its kept bits, gathered in item order.
            std::copy_n(full.getPolyData(0, 0) + c * kDegree, kDegree, poly.data());
            context.getNttQ().computeBackward<1>(poly.data());
            uint64_t* kept = out.b.data() + c * kDegree;
            const uint64_t items = out.itemsOf(c);
            for (uint64_t i = 0; i < items; ++i)
                kept[i] =
                    (switchModulus(poly[(i & perRankMask) * rank + (i >> perRankShift)], bigQ, q, ratio) + half) >>
                    bits.droppedBits;
        }
    });
    return out;
}

} // namespace zok::eval::detail

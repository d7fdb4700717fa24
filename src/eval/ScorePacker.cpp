#include "eval/ScorePacker.hpp"
#include "eval/PolyView.hpp"
#include "eval/WorkerThreads.hpp"

#include "arith/BlockTranspose.hpp"
#include "arith/WideSums.hpp"

#include <algorithm>
#include <vector>

namespace zok::eval::detail {

namespace {

// The transform of -X^(N + 1 - R) / R (of 1 when R = 1): at the root zeta of
// transform index j it is zeta^(1 - R) / R, the weight of that index in class R - 1.
zok::detail::Poly classWeights(const ContextImpl& context, uint64_t rank) {
    const uint64_t q = context.getParam()->getPrimeQ();
    zok::detail::Poly weights{};
    if (rank == 1)
        weights[0] = 1;
    else
        weights[kDegree + 1 - rank] = (q - 1) / rank; // -1/R, as R (q - 1)/R = -1 mod q
    context.nttModQ(polyView(weights.data()));
    return weights;
}

// Classes per tile of the switch: a tile reads whole cache lines of the staged rows.
constexpr uint64_t kTileClasses = 8;
static_assert(kTileClasses <= zok::detail::wide::kMaxTerms);
static_assert(kTileClasses == 8, "whole tiles move as the transpose kernel's 8 x 8 blocks");

} // namespace

ScorePacker::ScorePacker(const ContextImpl& context, const zok::detail::VariadicKeyType& modPackKey)
    : context_(context), key_(modPackKey), rank_(context.getPadRank()), staged_(rank_ * kRowStride, 0),
      weights_(classWeights(context, rank_)), classNtt_(kDegree, context.getParam()->getPrimeQ(), kDegree / rank_) {}

void ScorePacker::add(uint64_t t, const unsigned long* b) {
    const uint64_t shifts = kDegree / rank_;
    // Class R - 1 of b at Y = zeta^R from the R transform entries of that fibre,
    // then its S coefficients by the inverse transform of degree S.
    zok::detail::Poly classB;
    zok::detail::wide::segmentDots(weights_.data(), b, kDegree, rank_, context_.getBarrettQ(), classB.data());
    classNtt_.computeBackward<1>(classB.data());
    for (uint64_t j = 0; j < shifts; ++j) packedB_[j * rank_ + t] = classB[j];
    context_.inttModQ(polyView(stagedA(t)));
}

ScorePacker::Worker::Worker() : classes(kTileClasses * kRowStride), lifts(kTileClasses * kRowStride) {}

void ScorePacker::switchClasses(uint64_t first, uint64_t last, Worker& worker) const {
    const auto& preset = *context_.getParam();
    const uint64_t q = preset.getPrimeQ();
    const uint64_t p = preset.getPrimeP();
    auto& tile = worker.classes;
    auto& lifts = worker.lifts;
    const uint64_t block = std::min(kTileClasses, rank_);
    for (uint64_t c0 = first; c0 < last; c0 += kTileClasses) {
        const uint64_t width = std::min(kTileClasses, last - c0);
        // A_c, coefficient j + t = class c of a^(t) at Y^(j / R), by blocks of
        // `block` ciphertexts: each reads one cache line of a staged row and
        // writes one of each tile row; whole 8 x 8 blocks by the transpose kernel.
        for (uint64_t j = 0; j < kDegree; j += rank_) {
            const unsigned long* in = staged_.data() + j + c0;
            unsigned long* out = tile.data() + j;
            if (width == kTileClasses && block == kTileClasses) {
                zok::detail::transpose::blocks8(in, kRowStride, kTileClasses * kRowStride, out, kRowStride,
                                                kTileClasses, rank_ / kTileClasses);
                continue;
            }
            for (uint64_t t0 = 0; t0 < rank_; t0 += block)
                for (uint64_t i = 0; i < width; ++i)
                    for (uint64_t t = 0; t < block; ++t)
                        out[i * kRowStride + t0 + t] = in[(t0 + t) * kRowStride + i];
        }
        // Class c mod P (centred lift) and mod Q, both transformed, then their
        // products with the key rows summed in one pass.
        const unsigned long* dQ[kTileClasses];
        const unsigned long* dP[kTileClasses];
        KeyRow rows[kTileClasses];
        for (uint64_t i = 0; i < width; ++i) {
            unsigned long* classQ = tile.data() + i * kRowStride;
            unsigned long* liftP = lifts.data() + i * kRowStride;
            context_.normalizeMod(polyView(classQ), polyView(liftP), q, p, context_.getBarrettP().ratio);
            context_.nttModP(polyView(liftP));
            context_.nttModQ(polyView(classQ));
            const int row = static_cast<int>((c0 + i) * kDegree);
            dQ[i] = classQ;
            dP[i] = liftP;
            rows[i] = KeyRow{key_.getPolyData(0, 0, row), key_.getPolyData(1, 0, row), key_.getPolyData(0, 1, row),
                             key_.getPolyData(1, 1, row)};
        }
        worker.sums.add(dQ, dP, rows, width);
    }
}

void ScorePacker::finish(uint64_t count, unsigned threads, unsigned long* b, unsigned long* a) {
    std::fill(staged_.begin() + static_cast<std::ptrdiff_t>(count * kRowStride), staged_.end(), 0);
    // Each thread sums the switches of a range of classes; the exact sums are
    // then added as b's and a's are reduced (one thread each), so the result
    // does not depend on the split.
    const unsigned ranges = rangeCount(threads, rank_);
    if (workers_.size() < ranges) workers_.resize(ranges);
    splitAcross(threads, rank_,
                [&](unsigned range, uint64_t first, uint64_t last) { switchClasses(first, last, workers_[range]); });
    std::vector<KeySwitchSums*> parts;
    for (unsigned r = 0; r < ranges; ++r) parts.push_back(&workers_[r].sums);
    splitAcross(threads, 2, [&](unsigned, uint64_t first, uint64_t last) {
        for (uint64_t h = first; h < last; ++h)
            KeySwitchSums::finishHalf(context_, parts, KeySwitchSums::Half(h), h == KeySwitchSums::kB ? b : a);
    });
    context_.nttModQ(polyView(packedB_.data()));
    context_.addModQ(polyView(b), polyView(packedB_.data()), polyView(b));
    packedB_.fill(0);
}

} // namespace zok::eval::detail

#include "eval/ScorePacker.hpp"
#include "eval/PolyView.hpp"
#include "eval/WorkerThreads.hpp"

#include "arith/BlockTranspose.hpp"
#include "arith/WideSums.hpp"

#include <zok/Error.hpp>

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

ScorePacker::ScorePacker(const ContextImpl& context, const zok::detail::VariadicKeyType& modPackKey,
                         uint64_t stagedRows)
    : context_(context), key_(modPackKey), rank_(context.getPadRank()),
      resultsPerPass_(std::max<uint64_t>(1, stagedRows / rank_)), weights_(classWeights(context, rank_)),
      classNtt_(kDegree, context.getParam()->getPrimeQ(), kDegree / rank_) {}

void ScorePacker::start(uint64_t results) {
    if (results == 0 || results > resultsPerPass_)
        throw InvalidInputError("A packing pass holds 1 to ", resultsPerPass_, " results, not ", results);
    // Grown to the largest pass so far and kept; every result's B starts at zero.
    if (staged_.size() < results * rank_ * kRowStride) staged_.resize(results * rank_ * kRowStride);
    if (packedB_.size() < results) packedB_.resize(results, zok::detail::Poly{});
    results_ = results;
}

std::vector<ScorePacker::Pass> ScorePacker::passes(uint64_t groups) const {
    std::vector<Pass> out;
    const uint64_t results = (groups + rank_ - 1) / rank_;
    for (uint64_t r0 = 0; r0 < results; r0 += resultsPerPass_) {
        const uint64_t count = std::min(resultsPerPass_, results - r0);
        const uint64_t first = r0 * rank_;
        out.push_back({r0, count, first, std::min(count * rank_, groups - first)});
    }
    return out;
}

KeyRow ScorePacker::keyRow(uint64_t c) const {
    const int row = static_cast<int>(c * kDegree);
    return {key_.getPolyData(0, 0, row), key_.getPolyData(1, 0, row), key_.getPolyData(0, 1, row),
            key_.getPolyData(1, 1, row)};
}

void ScorePacker::add(uint64_t r, uint64_t t, const unsigned long* b) {
    const uint64_t shifts = kDegree / rank_;
    // Class R - 1 of b at Y = zeta^R from the R transform entries of that fibre,
    // then its S coefficients by the inverse transform of degree S.
    zok::detail::Poly classB;
    zok::detail::wide::segmentDots(weights_.data(), b, kDegree, rank_, context_.getBarrettQ(), classB.data());
    classNtt_.computeBackward<1>(classB.data());
    for (uint64_t j = 0; j < shifts; ++j) packedB_[r][j * rank_ + t] = classB[j];
    context_.inttModQ(polyView(stagedA(r, t)));
}

ScorePacker::Worker::Worker() : classes(kTileClasses * kRowStride), lifts(kTileClasses * kRowStride) {}

void ScorePacker::switchClasses(uint64_t first, uint64_t last, Worker& worker) const {
    const auto& preset = *context_.getParam();
    const uint64_t q = preset.getPrimeQ();
    const uint64_t p = preset.getPrimeP();
    auto& tile = worker.classes;
    auto& lifts = worker.lifts;
    const uint64_t block = std::min(kTileClasses, rank_);
    KeyRow rows[kTileClasses];
    for (uint64_t c0 = first; c0 < last; c0 += kTileClasses) {
        const uint64_t width = std::min(kTileClasses, last - c0);
        for (uint64_t i = 0; i < width; ++i) rows[i] = keyRow(c0 + i);
        for (uint64_t r = 0; r < results_; ++r) {
            // A_c, coefficient j + t = class c of a^(t) at Y^(j / R), by blocks of
            // `block` ciphertexts: each reads one cache line of a staged row and
            // writes one of each tile row; whole 8 x 8 blocks by the transpose kernel.
            for (uint64_t j = 0; j < kDegree; j += rank_) {
                const unsigned long* in = staged_.data() + r * rank_ * kRowStride + j + c0;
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
            for (uint64_t i = 0; i < width; ++i) {
                unsigned long* classQ = tile.data() + i * kRowStride;
                unsigned long* liftP = lifts.data() + i * kRowStride;
                context_.normalizeMod(polyView(classQ), polyView(liftP), q, p, context_.getBarrettP().ratio);
                context_.nttModP(polyView(liftP));
                context_.nttModQ(polyView(classQ));
                dQ[i] = classQ;
                dP[i] = liftP;
            }
            worker.sums[r].add(dQ, dP, rows, width);
        }
    }
}

void ScorePacker::finish(uint64_t lastCount, unsigned threads, unsigned long* b, unsigned long* a) {
    const auto unused = static_cast<std::ptrdiff_t>(((results_ - 1) * rank_ + lastCount) * kRowStride);
    std::fill(staged_.begin() + unused, staged_.begin() + static_cast<std::ptrdiff_t>(results_ * rank_ * kRowStride),
              0);
    // Each thread sums the switches of a range of classes; the exact sums are
    // then added as each result's b and a are reduced (a thread each), so the
    // result does not depend on the split.
    const unsigned ranges = rangeCount(threads, rank_);
    if (workers_.size() < ranges) workers_.resize(ranges);
    for (unsigned range = 0; range < ranges; ++range)
        if (workers_[range].sums.size() < results_) workers_[range].sums.resize(results_);
    splitAcross(threads, rank_,
                [&](unsigned range, uint64_t first, uint64_t last) { switchClasses(first, last, workers_[range]); });
    splitAcross(threads, 2 * results_, [&](unsigned, uint64_t first, uint64_t last) {
        for (uint64_t job = first; job < last; ++job) {
            const uint64_t r = job / 2;
            const auto half = KeySwitchSums::Half(job % 2);
            std::vector<KeySwitchSums*> parts;
            for (unsigned range = 0; range < ranges; ++range) parts.push_back(&workers_[range].sums[r]);
            KeySwitchSums::finishHalf(context_, parts, half, (half == KeySwitchSums::kB ? b : a) + r * kDegree);
        }
    });
    for (uint64_t r = 0; r < results_; ++r) {
        unsigned long* out = b + r * kDegree;
        context_.nttModQ(polyView(packedB_[r].data()));
        context_.addModQ(polyView(out), polyView(packedB_[r].data()), polyView(out));
        packedB_[r].fill(0);
    }
    results_ = 0;
}

} // namespace zok::eval::detail

#include "eval/ScorePacker.hpp"
#include "eval/PolyView.hpp"
#include "eval/WorkerThreads.hpp"

#include "arith/Modular.hpp"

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

} // namespace

ScorePacker::ScorePacker(const ContextImpl& context, const zok::detail::VariadicKeyType& modPackKey)
    : context_(context), key_(modPackKey), rank_(context.getPadRank()), gathered_(rank_ * kDegree, 0),
      weights_(classWeights(context, rank_)), classNtt_(kDegree, context.getParam()->getPrimeQ(), kDegree / rank_) {}

void ScorePacker::add(uint64_t t, const unsigned long* b, unsigned long* a) {
    const uint64_t shifts = kDegree / rank_;
    const auto& q = context_.getBarrettQ();
    // Class R - 1 of b at Y = zeta^R from the R transform entries of that fibre,
    // then its S coefficients by the inverse transform of degree S.
    zok::detail::Poly classB;
    for (uint64_t f = 0; f < shifts; ++f) {
        unsigned __int128 sum = 0;
        for (uint64_t u = f * rank_; u < (f + 1) * rank_; ++u)
            sum += static_cast<unsigned __int128>(weights_[u]) * b[u];
        classB[f] = zok::detail::barrettReduce(static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum), q);
    }
    classNtt_.computeBackward<1>(classB.data());
    context_.inttModQ(polyView(a));
    for (uint64_t j = 0; j < shifts; ++j) {
        const uint64_t out = j * rank_ + t;
        packedB_[out] = classB[j];
        const unsigned long* classes = a + j * rank_;
        for (uint64_t c = 0; c < rank_; ++c) gathered_[c * kDegree + out] = classes[c];
    }
}

void ScorePacker::finish(unsigned threads, unsigned long* b, unsigned long* a) {
    const auto& preset = *context_.getParam();
    const uint64_t q = preset.getPrimeQ();
    const uint64_t p = preset.getPrimeP();
    // Each thread sums the switches of a range of classes; the exact 128-bit
    // sums are then added, so the result does not depend on the split.
    std::vector<KeySwitchSums> sums(rangeCount(threads, rank_));
    splitAcross(threads, rank_, [&](unsigned range, uint64_t first, uint64_t last) {
        zok::detail::Poly liftP;
        for (uint64_t c = first; c < last; ++c) {
            // Class c mod P (centred lift) and mod Q, both transformed; the gathered copy is scratch.
            unsigned long* classQ = gathered_.data() + c * kDegree;
            context_.normalizeMod(polyView(classQ), polyView(liftP.data()), q, p, context_.getBarrettP().ratio);
            context_.nttModP(polyView(liftP.data()));
            context_.nttModQ(polyView(classQ));
            const int row = static_cast<int>(c * kDegree);
            sums[range].add(context_, classQ, liftP.data(),
                            KeyRow{key_.getPolyData(0, 0, row), key_.getPolyData(1, 0, row),
                                   key_.getPolyData(0, 1, row), key_.getPolyData(1, 1, row)});
        }
    });
    for (uint64_t r = 1; r < sums.size(); ++r) sums[0].merge(sums[r]);
    sums[0].finish(context_, b, a);
    context_.nttModQ(polyView(packedB_.data()));
    context_.addModQ(polyView(b), polyView(packedB_.data()), polyView(b));
    std::fill(gathered_.begin(), gathered_.end(), 0);
    packedB_.fill(0);
}

} // namespace zok::eval::detail

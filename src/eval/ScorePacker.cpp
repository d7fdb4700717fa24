#include "eval/ScorePacker.hpp"
#include "eval/PolyView.hpp"

#include <algorithm>

namespace zok::eval::detail {

ScorePacker::ScorePacker(const ContextImpl& context, const zok::detail::VariadicKeyType& modPackKey)
    : context_(context), key_(modPackKey), rank_(context.getPadRank()), gathered_(rank_ * kDegree, 0) {}

void ScorePacker::add(uint64_t t, const unsigned long* b, const unsigned long* a) {
    const uint64_t shifts = kDegree / rank_;
    for (uint64_t j = 0; j < shifts; ++j) {
        const uint64_t out = j * rank_ + t;
        packedB_[out] = b[j * rank_ + rank_ - 1];
        const unsigned long* classes = a + j * rank_;
        for (uint64_t c = 0; c < rank_; ++c) gathered_[c * kDegree + out] = classes[c];
    }
}

void ScorePacker::finish(unsigned long* b, unsigned long* a) {
    const auto& preset = *context_.getParam();
    const uint64_t q = preset.getPrimeQ();
    const uint64_t p = preset.getPrimeP();
    zok::detail::Poly accBQ{}, accAQ{}, accBP{}, accAP{}, liftP;
    for (uint64_t c = 0; c < rank_; ++c) {
        // Class c mod P (centred lift) and mod Q, both transformed; the gathered copy is scratch.
        unsigned long* classQ = gathered_.data() + c * kDegree;
        context_.normalizeMod(polyView(classQ), polyView(liftP.data()), q, p, context_.getBarrettP().ratio);
        context_.nttModP(polyView(liftP.data()));
        context_.nttModQ(polyView(classQ));
        const uint64_t row = c * kDegree;
        context_.madModQ(polyView(classQ), polyView(key_.getPolyData(0, 0, row)), polyView(accBQ.data()));
        context_.madModQ(polyView(classQ), polyView(key_.getPolyData(1, 0, row)), polyView(accAQ.data()));
        context_.madModP(polyView(liftP.data()), polyView(key_.getPolyData(0, 1, row)), polyView(accBP.data()));
        context_.madModP(polyView(liftP.data()), polyView(key_.getPolyData(1, 1, row)), polyView(accAP.data()));
    }
    context_.modDown(polyView(accBQ.data()), polyView(accBP.data()));
    context_.modDown(polyView(accAQ.data()), polyView(accAP.data()));
    context_.nttModQ(polyView(packedB_.data()));
    context_.addModQ(polyView(accBQ.data()), polyView(packedB_.data()), polyView(b));
    std::copy(accAQ.begin(), accAQ.end(), a);
    std::fill(gathered_.begin(), gathered_.end(), 0);
    packedB_.fill(0);
}

} // namespace zok::eval::detail

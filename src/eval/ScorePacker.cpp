#include "eval/ScorePacker.hpp"

#include <algorithm>

namespace zok::eval::detail {

namespace {

span<unsigned long> view(unsigned long* p) { return span<unsigned long>(p, kDegree); }
span<const unsigned long> view(const unsigned long* p) { return span<const unsigned long>(p, kDegree); }

} // namespace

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
    zok::detail::Poly accBQ{}, accAQ{}, accBP{}, accAP{}, liftQ, liftP;
    for (uint64_t c = 0; c < rank_; ++c) {
        const unsigned long* classC = gathered_.data() + c * kDegree;
        std::copy_n(classC, kDegree, liftQ.begin());
        context_.nttModQ(view(liftQ.data()));
        context_.normalizeMod(view(classC), view(liftP.data()), q, p, context_.getBarrettP().ratio);
        context_.nttModP(view(liftP.data()));
        const uint64_t row = c * kDegree;
        context_.madModQ(view(liftQ.data()), view(key_.getPolyData(0, 0, row)), view(accBQ.data()));
        context_.madModQ(view(liftQ.data()), view(key_.getPolyData(1, 0, row)), view(accAQ.data()));
        context_.madModP(view(liftP.data()), view(key_.getPolyData(0, 1, row)), view(accBP.data()));
        context_.madModP(view(liftP.data()), view(key_.getPolyData(1, 1, row)), view(accAP.data()));
    }
    context_.modDown(view(accBQ.data()), view(accBP.data()));
    context_.modDown(view(accAQ.data()), view(accAP.data()));
    context_.nttModQ(view(packedB_.data()));
    context_.addModQ(view(accBQ.data()), view(packedB_.data()), view(b));
    std::copy(accAQ.begin(), accAQ.end(), a);
    std::fill(gathered_.begin(), gathered_.end(), 0);
    packedB_.fill(0);
}

} // namespace zok::eval::detail

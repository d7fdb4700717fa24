#include "eval/KeySwitchSums.hpp"
#include "eval/PolyView.hpp"

#include "arith/Modular.hpp"

#include <algorithm>

namespace zok::eval::detail {

using zok::detail::kDegree;

void KeySwitchSums::add(const ContextImpl&, const unsigned long* dQ, const unsigned long* dP, const KeyRow& row) {
    unsigned __int128* sum = sums_.data();
    for (uint64_t i = 0; i < kDegree; ++i, sum += 4) {
        const unsigned __int128 x = dQ[i];
        const unsigned __int128 y = dP[i];
        sum[0] += x * row.bQ[i];
        sum[1] += x * row.aQ[i];
        sum[2] += y * row.bP[i];
        sum[3] += y * row.aP[i];
    }
}

void KeySwitchSums::merge(const KeySwitchSums& other) {
    for (uint64_t i = 0; i < sums_.size(); ++i) sums_[i] += other.sums_[i];
}

void KeySwitchSums::finish(const ContextImpl& context, unsigned long* b, unsigned long* a) {
    const auto& q = context.getBarrettQ();
    const auto& p = context.getBarrettP();
    const auto reduce = [](unsigned __int128 x, const zok::detail::BarrettConstants& c) {
        return zok::detail::barrettReduce(static_cast<uint64_t>(x >> 64), static_cast<uint64_t>(x), c);
    };
    zok::detail::Poly bP, aP;
    const unsigned __int128* sum = sums_.data();
    for (uint64_t i = 0; i < kDegree; ++i, sum += 4) {
        b[i] = reduce(sum[0], q);
        a[i] = reduce(sum[1], q);
        bP[i] = reduce(sum[2], p);
        aP[i] = reduce(sum[3], p);
    }
    context.modDown(polyView(b), polyView(bP.data()));
    context.modDown(polyView(a), polyView(aP.data()));
    std::fill(sums_.begin(), sums_.end(), 0);
}

} // namespace zok::eval::detail

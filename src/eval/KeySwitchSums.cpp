#include "eval/KeySwitchSums.hpp"
#include "eval/PolyView.hpp"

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

void KeySwitchSums::finish(const ContextImpl& context, unsigned long* b, unsigned long* a) {
    const uint64_t q = context.getParam()->getPrimeQ();
    const uint64_t p = context.getParam()->getPrimeP();
    zok::detail::Poly bP, aP;
    const unsigned __int128* sum = sums_.data();
    for (uint64_t i = 0; i < kDegree; ++i, sum += 4) {
        b[i] = static_cast<unsigned long>(sum[0] % q);
        a[i] = static_cast<unsigned long>(sum[1] % q);
        bP[i] = static_cast<unsigned long>(sum[2] % p);
        aP[i] = static_cast<unsigned long>(sum[3] % p);
    }
    context.modDown(polyView(b), polyView(bP.data()));
    context.modDown(polyView(a), polyView(aP.data()));
    std::fill(sums_.begin(), sums_.end(), 0);
}

} // namespace zok::eval::detail

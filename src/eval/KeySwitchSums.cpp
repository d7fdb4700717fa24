#include "eval/KeySwitchSums.hpp"
#include "eval/PolyView.hpp"

#include "arith/WideSums.hpp"

#include <algorithm>

namespace zok::eval::detail {

using zok::detail::kDegree;
namespace wide = zok::detail::wide;

void KeySwitchSums::carryQ() {
    unsigned long* c[3];
    for (const uint64_t first : {uint64_t{0}, uint64_t{3}}) {
        columns(first, 3, c);
        wide::carry(c, kDegree);
    }
    productsSinceCarry_ = 0;
}

void KeySwitchSums::add(const unsigned long* const* dQ, const unsigned long* const* dP, const KeyRow* rows,
                        uint64_t m) {
    if (productsSinceCarry_ + m > wide::kProductsBeforeCarry) carryQ();
    const unsigned long* bQ[wide::kMaxTerms];
    const unsigned long* aQ[wide::kMaxTerms];
    const unsigned long* bP[wide::kMaxTerms];
    const unsigned long* aP[wide::kMaxTerms];
    for (uint64_t j = 0; j < m; ++j) {
        bQ[j] = rows[j].bQ;
        aQ[j] = rows[j].aQ;
        bP[j] = rows[j].bP;
        aP[j] = rows[j].aP;
    }
    unsigned long *x[3], *y[3];
    columns(0, 3, x);
    columns(3, 3, y);
    wide::madPair58(dQ, bQ, aQ, m, x, y, kDegree);
    // The mod-P columns hold 4096 products without a carry.
    columns(6, 2, x);
    columns(8, 2, y);
    wide::madPair52(dP, bP, aP, m, x, y, kDegree);
    productsSinceCarry_ += m;
}

void KeySwitchSums::merge(KeySwitchSums& other) {
    carryQ();
    other.carryQ();
    std::transform(columns_.begin(), columns_.end(), other.columns_.begin(), columns_.begin(),
                   [](uint64_t x, uint64_t y) { return x + y; });
    std::fill(other.columns_.begin(), other.columns_.end(), 0);
    productsSinceCarry_ = 2; // two carried columns hold less than two products' worth
}

void KeySwitchSums::finish(const ContextImpl& context, unsigned long* b, unsigned long* a) {
    const auto& q = context.getBarrettQ();
    const auto& p = context.getBarrettP();
    zok::detail::Poly bP, aP;
    unsigned long* c[3];
    columns(0, 3, c);
    wide::reduceAndClear(c, 3, kDegree, q, b);
    columns(3, 3, c);
    wide::reduceAndClear(c, 3, kDegree, q, a);
    columns(6, 2, c);
    wide::reduceAndClear(c, 2, kDegree, p, bP.data());
    columns(8, 2, c);
    wide::reduceAndClear(c, 2, kDegree, p, aP.data());
    context.modDown(polyView(b), polyView(bP.data()));
    context.modDown(polyView(a), polyView(aP.data()));
    productsSinceCarry_ = 0;
}

} // namespace zok::eval::detail

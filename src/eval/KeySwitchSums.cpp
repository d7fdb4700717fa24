#include "eval/KeySwitchSums.hpp"
#include "eval/PolyView.hpp"

#include "arith/Modular.hpp"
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
    carryQ();
    const auto reduce = [this](uint64_t first, uint64_t columns, uint64_t i, const zok::detail::BarrettConstants& c) {
        unsigned __int128 x = 0;
        for (uint64_t k = columns; k-- > 0;) x = (x << wide::kColumnBits) + column(first + k)[i];
        return zok::detail::barrettReduce(static_cast<uint64_t>(x >> 64), static_cast<uint64_t>(x), c);
    };
    zok::detail::Poly bP, aP;
    for (uint64_t i = 0; i < kDegree; ++i) {
        b[i] = reduce(0, 3, i, q);
        a[i] = reduce(3, 3, i, q);
        bP[i] = reduce(6, 2, i, p);
        aP[i] = reduce(8, 2, i, p);
    }
    context.modDown(polyView(b), polyView(bP.data()));
    context.modDown(polyView(a), polyView(aP.data()));
    std::fill(columns_.begin(), columns_.end(), 0);
    productsSinceCarry_ = 0;
}

} // namespace zok::eval::detail

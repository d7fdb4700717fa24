/*
 * Accumulates products of the input polynomials dQ and dP with key rows without reducing them,
 * separately for the b and a halves. Each half has three mod-Q columns and two mod-P columns. add
 * counts the products since the last mod-Q carry and carries first when the count would pass
 * wide::kProductsBeforeCarry. finishHalf reduces and clears the columns of several accumulators
 * together, then divides the mod-Q result by P.
 */
#include "eval/KeySwitchSums.hpp"
#include "eval/PolyView.hpp"

#include "arith/WideSums.hpp"

#include <algorithm>
#include <vector>

namespace zok::eval::detail {

using zok::detail::kDegree;
namespace wide = zok::detail::wide;

void KeySwitchSums::carryQ(Half h) {
    unsigned long* c[3] = {columnQ(h, 0), columnQ(h, 1), columnQ(h, 2)};
    wide::carry(c, kDegree);
    // After a carry, the columns can take another kProductsBeforeCarry products.
    productsSinceCarry_[h] = 0;
}

void KeySwitchSums::add(const unsigned long* const* dQ, const unsigned long* const* dP, const KeyRow* rows,
                        uint64_t m) {
    // The carry happens before this batch of m products is added, so the bound is never passed.
    for (const Half h : {kB, kA})
        if (productsSinceCarry_[h] + m > wide::kProductsBeforeCarry) carryQ(h);
    const unsigned long* bQ[wide::kMaxTerms];
    const unsigned long* aQ[wide::kMaxTerms];
    const unsigned long* bP[wide::kMaxTerms];
    const unsigned long* aP[wide::kMaxTerms];
    // m may be at most wide::kMaxTerms, the size of these pointer arrays.
    for (uint64_t j = 0; j < m; ++j) {
        bQ[j] = rows[j].bQ;
        aQ[j] = rows[j].aQ;
        bP[j] = rows[j].bP;
        aP[j] = rows[j].aP;
    }
    unsigned long* x[3] = {columnQ(kB, 0), columnQ(kB, 1), columnQ(kB, 2)};
    unsigned long* y[3] = {columnQ(kA, 0), columnQ(kA, 1), columnQ(kA, 2)};
    wide::madPair58(dQ, bQ, aQ, m, x, y, kDegree);
    // The mod-P columns hold 4096 products without a carry.
    unsigned long* xP[2] = {columnP(kB, 0), columnP(kB, 1)};
    unsigned long* yP[2] = {columnP(kA, 0), columnP(kA, 1)};
    wide::madPair52(dP, bP, aP, m, xP, yP, kDegree);
    for (const Half h : {kB, kA}) productsSinceCarry_[h] += m;
}

void KeySwitchSums::finishHalf(const ContextImpl& context, std::span<KeySwitchSums* const> parts, Half half,
                               unsigned long* out) {
    std::vector<unsigned long*> q, p;
    for (KeySwitchSums* part : parts) {
        for (uint64_t k = 0; k < 3; ++k) q.push_back(part->columnQ(half, k));
        for (uint64_t k = 0; k < 2; ++k) p.push_back(part->columnP(half, k));
        // The counters restart because reduceAndClear empties these columns.
        part->productsSinceCarry_[half] = 0;
    }
    zok::detail::Poly outP;
    wide::reduceAndClear(q.data(), 3, parts.size(), kDegree, context.getBarrettQ(), out);
    wide::reduceAndClear(p.data(), 2, parts.size(), kDegree, context.getBarrettP(), outP.data());
    // Combines the reduced mod-Q and mod-P sums and divides by P with rounding, leaving out mod Q.
    context.modDown(polyView(out), polyView(outP.data()));
}

} // namespace zok::eval::detail

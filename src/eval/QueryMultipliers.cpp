/*
 * Precomputes Shoup values for each query polynomial into one shared buffer and pairs each
 * polynomial with its own values. It also multiplies a polynomial by such a multiplier, either
 * overwriting or accumulating.
 */
#include "eval/QueryMultipliers.hpp"

#include "arith/AlignedArray.hpp"
#include "arith/PolyKernels.hpp"

namespace zok::eval::detail {

using zok::detail::kDegree;

QueryMultipliers::QueryMultipliers(const CipherBlocks& blocks, const zok::detail::BarrettConstants& q,
                                   const zok::detail::BarrettConstants& p)
    : shoup_(2 * kDegree * (blocks.b.size() + blocks.bP.size())) {
    unsigned long* next = shoup_.data();
    const auto take = [&next](const std::vector<const unsigned long*>& polys, const zok::detail::BarrettConstants& k,
                              std::vector<Multiplier>& out) {
        for (const unsigned long* poly : polys) {
            zok::detail::poly::shoupValues(poly, next, kDegree, k);
            out.push_back({poly, next});
            next += kDegree;
        }
    };
    // The buffer fills in this order: b and a reduced mod Q, then bP and aP mod P.
    take(blocks.b, q, b);
    take(blocks.a, q, a);
    take(blocks.bP, p, bP);
    take(blocks.aP, p, aP);
}

void multiplyInto(const unsigned long* x, Multiplier m, unsigned long* sum, bool add, uint64_t prime) {
    if (add)
        zok::detail::poly::madModShoup(x, m.value, m.shoup, sum, sum, kDegree, prime);
    else
        zok::detail::poly::multModShoup(x, m.value, m.shoup, sum, kDegree, prime);
}

} // namespace zok::eval::detail

/*
 * Copies the relinearisation key's four rows (b and a, each mod Q and mod P) together with their
 * Shoup values. It uses them to switch an s^2 polynomial to s and adds the result to (b, a).
 */
#include "eval/Relinearizer.hpp"
#include "eval/PolyView.hpp"

#include "arith/PolyKernels.hpp"

#include <algorithm>

namespace zok::eval::detail {

using zok::detail::kDegree;

Relinearizer::Relinearizer(const zok::detail::ContextImpl& context, const zok::detail::FixedKeyType& key)
    : context_(context), storage_(8 * kDegree) {
    unsigned long* next = storage_.data();
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime) {
            const unsigned long* row = key.getPolyData(poly, prime);
            std::copy(row, row + kDegree, next);
            zok::detail::poly::shoupValues(next, next + kDegree, kDegree,
                                           prime == 0 ? context.getBarrettQ() : context.getBarrettP());
            rows_[poly][prime] = {next, next + kDegree};
            // Each row takes 2 × kDegree words, its values followed by their Shoup values; four
            // rows fill the 8 × kDegree storage.
            next += 2 * kDegree;
        }
}

void Relinearizer::addSwitched(const unsigned long* square, unsigned long* b, unsigned long* a) const {
    const uint64_t q = context_.getParam()->getPrimeQ(), p = context_.getParam()->getPrimeP();
    zok::detail::Poly squareP, sumQ, sumP;
    // The square is lifted to mod P for the P half of the switch.
    context_.modUp(polyView(square), polyView(squareP.data()));
    unsigned long* const outs[2] = {b, a};
    for (int poly = 0; poly < 2; ++poly) {
        multiplyInto(square, rows_[poly][0], sumQ.data(), false, q);
        multiplyInto(squareP.data(), rows_[poly][1], sumP.data(), false, p);
        // Both products must be ready before modDown folds the mod-Q and mod-P sums into sumQ,
        // which is then added to b or a.
        context_.modDown(polyView(sumQ.data()), polyView(sumP.data()));
        context_.addModQ(polyView(outs[poly]), polyView(sumQ.data()), polyView(outs[poly]));
    }
}

} // namespace zok::eval::detail

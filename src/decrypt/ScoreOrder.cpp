#include "decrypt/ScoreOrder.hpp"
#include "arith/AlignedArray.hpp"

#include <algorithm>

namespace zok::detail {

void scoresInItemOrder(const double* coeffs, uint64_t padRank, float* out) {
    // Item a*S + b sits at coefficient b*R + a: a transpose of an S x R table.
    const uint64_t shifts = kDegree / padRank;
    for (uint64_t a = 0; a < padRank; ++a) {
        float* row = out + a * shifts;
        for (uint64_t b = 0; b < shifts; ++b) row[b] = static_cast<float>(coeffs[b * padRank + a]);
    }
}

void coefficientsInOrder(const double* coeffs, float* out) {
    std::transform(coeffs, coeffs + kDegree, out, [](double v) { return static_cast<float>(v); });
}

} // namespace zok::detail

/*
 * Validates ciphertext matrices before they are converted back into ring ciphertexts, and returns
 * their rows, level and scale.
 */
#include "matrix/RingMatrixShape.hpp"

#include "arith/AlignedArray.hpp"
#include "query/CipherMatrixShape.hpp"

#include <zok/Error.hpp>

#include <limits>

namespace zok::detail {

namespace {
// 2^scaleBits must stay a finite double.
constexpr uint64_t kMaxScaleBits = std::numeric_limits<double>::max_exponent - 1;
} // namespace

RingMatrixShape checkRingMatrix(const hem::CTMatrix<unsigned long>& matrix) {
    requireCipherMatrix(matrix);
    // The shape is read first but returned only after every check passes.
    const RingMatrixShape shape{matrix.rows(), matrix.level(), matrix.scaleBits()};
    if (matrix.cols() != kDegree)
        throw DecryptionError("A matrix of ", matrix.cols(), " columns does not hold ring ciphertexts of degree ",
                              kDegree);
    if (matrix.numDecomp() != 1)
        throw DecryptionError("A matrix of ", matrix.numDecomp(), " decompositions does not hold ring ciphertexts");
    if (shape.level > 1) throw DecryptionError("Matrix level ", shape.level, " is above the ring ciphertexts' 1");
    if (shape.rows == 0) throw DecryptionError("A matrix without rows holds no ciphertext");
    // kMaxScaleBits is 1023, the largest exponent whose power of two is a finite double.
    if (shape.scaleBits > kMaxScaleBits) throw DecryptionError("Matrix scale 2^", shape.scaleBits, " is too large");
    // Keeps rows * 4096 below from overflowing.
    if (shape.rows > std::numeric_limits<uint64_t>::max() / kDegree)
        throw DecryptionError("A matrix of ", shape.rows, " rows cannot exist");
    // Both polynomials need level + 1 arrays, for example 3 rows at level 1 need arrays 0 and 1 of
    // 12288 elements each.
    for (unsigned long p = 0; p < 2; ++p) {
        const auto& arrays = matrix.data(p)->array();
        for (uint64_t i = 0; i <= shape.level; ++i)
            if (i >= arrays.size() || arrays[i].size() != shape.rows * kDegree)
                throw DecryptionError("Matrix polynomial ", p, " lacks the ", shape.rows * kDegree,
                                      " elements of prime ", i);
    }
    return shape;
}

RingMatrixShape checkResultMatrices(const std::vector<hem::CTMatrix<unsigned long>>& matrices) {
    if (matrices.empty()) throw DecryptionError("A matrix-form result needs at least one matrix");
    const RingMatrixShape shape = checkRingMatrix(matrices.front());
    // Later matrices are checked in full, but only their row count is compared with the first;
    // their level and scale may differ from it.
    for (size_t i = 1; i < matrices.size(); ++i)
        if (checkRingMatrix(matrices[i]).rows != shape.rows)
            throw DecryptionError("Result matrix ", i, " has ", matrices[i].rows(), " rows, not the ", shape.rows,
                                  " of the first");
    return shape;
}

} // namespace zok::detail

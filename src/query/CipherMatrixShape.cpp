#include "query/CipherMatrixShape.hpp"

#include <stdexcept>
#include <string>

namespace zok::detail {

void requireCipherMatrix(const hem::CTMatrix<unsigned long>& matrix) {
    matrix.throwIfEmpty();
    if (matrix.numPTMatrix() != 2)
        throw std::invalid_argument("A ciphertext matrix holds 2 plaintext matrices, not " +
                                    std::to_string(matrix.numPTMatrix()));
    // Each accessor compares the two entries and names the first disagreement.
    matrix.level();
    matrix.rows();
    matrix.cols();
    matrix.scaleBits();
    matrix.numDecomp();
    matrix.moduli();
    matrix.device();
}

} // namespace zok::detail

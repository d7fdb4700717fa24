#pragma once

#include <zok/hem/CTMatrix.hpp>

namespace zok::detail {

// A ciphertext matrix as queries and results carry it: exactly two plaintext
// matrices (polynomials 0 and 1) that agree on every parameter. Throws
// std::invalid_argument: "CTMatrix is empty.", the matrix layer's agreement
// messages, or a message naming the wrong entry count.
void requireCipherMatrix(const hem::CTMatrix<unsigned long>& matrix);

} // namespace zok::detail

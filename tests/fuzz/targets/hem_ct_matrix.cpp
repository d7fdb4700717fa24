// Ciphertext-matrix records of the matrix layer.
#include "HemSeeds.hpp"
#include "SeedObjects.hpp"

#include <zok/hem/CTMatrix.hpp>

namespace zok::fuzz {
namespace {

using Matrix = hem::CTMatrix<HemElement>;

Bytes writeBack(const Matrix& matrix) {
    return writtenBy([&](std::ostream& out) { matrix.save(out); });
}

// An accepted matrix answers for its shape.
Bytes readAndWrite(const Bytes& bytes) {
    // The matrix starts default-built, so whatever it holds after the load comes from the input.
    Matrix matrix;
    auto in = inputOf(bytes);
    matrix.load(in);
    // The shape queries run only when at least one plaintext matrix was loaded; their results are
    // dropped, so all that counts is that they do not fail.
    if (matrix.numPTMatrix() > 0) {
        matrix.level();
        matrix.rows();
        matrix.moduli();
    }
    return writeBack(matrix);
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    const auto entries = seedMatrices();
    Matrix matrix;
    // Two copies of the last seed matrix, so the record carries more than one entry.
    matrix.resize(2);
    *matrix.data(0) = entries.back();
    *matrix.data(1) = entries.back();
    return {writeBack(matrix)};
}

} // namespace
ZOK_FUZZ_TARGET(hem_ct_matrix, seeds, run);
} // namespace zok::fuzz

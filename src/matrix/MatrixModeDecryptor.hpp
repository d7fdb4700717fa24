#pragma once

#include "decrypt/DecryptorImpl.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zok::detail {

// Decrypts the matrix forms, matrix-mode queries and matrix-form results, with Ralvo. The block
// decryptor checks keys and scales as for the other forms; a given scale replaces 2^scaleBits of
// the first matrix. Every input is checked against the output's limits before any value is
// decrypted or written.
class MatrixModeDecryptor {
public:
    explicit MatrixModeDecryptor(DecryptorImpl blocks) : blocks_(std::move(blocks)) {}

    // rows x m x 4096 values, row r of matrix i at (r * m + i) * 4096; isScore has no effect.
    std::vector<float> decrypt(SearchResult result, const SecretKey& key, bool isScore,
                               std::optional<double> scale) const;
    std::vector<float> decrypt(SearchResult result, const std::string& keyPath, bool isScore,
                               std::optional<double> scale) const;
    // 4096 x D values (D the context's dimension), coordinate i of vector k at k * rows + i;
    // an empty vector for a query without matrix.
    std::vector<float> decrypt(Query query, const SecretKey& key, std::optional<double> scale) const;
    std::vector<float> decrypt(Query query, const std::string& keyPath, std::optional<double> scale) const;

private:
    double matrixScale(uint64_t scaleBits, std::optional<double> scale) const;

    DecryptorImpl blocks_;
};

} // namespace zok::detail

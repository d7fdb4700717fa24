/*
 * Decrypts matrix-form results and matrix-mode queries: each row-major matrix is converted into
 * one ring ciphertext per row, each ciphertext is decrypted with the secret key converted to a
 * Ralvo key and divided by the resolved scale, and the floats are placed in the output layout. The
 * keyPath overloads load the key and forward to the SecretKey ones.
 */
#include "matrix/MatrixModeDecryptor.hpp"
#include "matrix/RingMatrixShape.hpp"

#include "matrix/RalvoRing.hpp"
#include "matrix/RalvoSecretKey.hpp"

#include <zok/Error.hpp>
#include <zok/hem/Converters.hpp>

#include <Ralvo/Decryptor.hpp>

#include <cmath>

namespace zok::detail {

namespace {

// Ring ciphertexts to receive `rows` matrix rows.
hem::RingCiphertexts ringTargets(const Ralvo::Context& context, uint64_t rows) {
    hem::RingCiphertexts targets;
    targets.reserve(rows);
    for (uint64_t r = 0; r < rows; ++r) targets.emplace_back(context, false, false).setEncodingType(1);
    return targets;
}

} // namespace

double MatrixModeDecryptor::matrixScale(uint64_t scaleBits, std::optional<double> scale) const {
    // A given scale goes through the block decryptor's resolveScale; otherwise 2^scaleBits, e.g.
    // 1048576 for scaleBits = 20.
    return scale ? blocks_.resolveScale(false, scale) : std::exp2(static_cast<double>(scaleBits));
}

std::vector<float> MatrixModeDecryptor::decrypt(SearchResult result, const SecretKey& key, bool,
                                                std::optional<double> scale) const {
    const SecretKeyData& sk = DecryptorImpl::loadedKey(key);
    if (!result.payload) throw DecryptionError("A matrix-form result needs at least one matrix");
    const auto& matrices = result.payload->matrices;
    // One shape, from the checked matrices, gives the row count and scale bits used for every
    // matrix.
    const RingMatrixShape shape = checkResultMatrices(matrices);
    const double divisor = matrixScale(shape.scaleBits, scale);
    const uint64_t m = matrices.size();

    const Ralvo::Context& ralvo = ralvoRing();
    const Ralvo::SecretKey ralvoKey = toRalvoSecretKey(ralvo, sk);
    Ralvo::Decryptor decryptor(ralvo);
    std::vector<double> buffer(kDegree);
    // For rows = 2 and m = 3, row 1 of matrix 2 starts at (1 * 3 + 2) * 4096 = 20480.
    std::vector<float> out(shape.rows * m * kDegree, 0.0f);
    for (uint64_t i = 0; i < m; ++i) {
        // Fresh targets for each matrix, which the conversion then fills.
        hem::RingCiphertexts rows = ringTargets(ralvo, shape.rows);
        hem::convertRowMajorMatricesToRowMajorRLWEs<unsigned long>(matrices[i], rows);
        for (uint64_t r = 0; r < shape.rows; ++r) {
            decryptor.decryptWithScale<Ralvo::RLWE>(rows[r], ralvoKey, buffer, divisor, false);
            float* dst = out.data() + (r * m + i) * kDegree;
            for (uint64_t k = 0; k < kDegree; ++k) dst[k] = static_cast<float>(buffer[k]);
        }
    }
    return out;
}

std::vector<float> MatrixModeDecryptor::decrypt(SearchResult result, const std::string& keyPath, bool isScore,
                                                std::optional<double> scale) const {
    return decrypt(std::move(result), makeSecKey(keyPath, std::nullopt), isScore, scale);
}

std::vector<float> MatrixModeDecryptor::decrypt(Query query, const SecretKey& key, std::optional<double> scale) const {
    if (!query.matrix) return {};
    const SecretKeyData& sk = DecryptorImpl::loadedKey(key);
    const RingMatrixShape shape = checkRingMatrix(*query.matrix);
    // The largest index written, 4095 * rows + rows - 1 = 4096 * rows - 1, stays below 4096 *
    // showDim only when rows is at most showDim, hence the check.
    const uint64_t showDim = blocks_.context()->getShowDim();
    // Vector k takes output positions k * rows .. k * rows + rows - 1.
    if (shape.rows > showDim)
        throw DecryptionError("A query matrix of ", shape.rows, " rows exceeds the context's dimension ", showDim);
    const double divisor = matrixScale(shape.scaleBits, scale);

    const Ralvo::Context& ralvo = ralvoRing();
    const Ralvo::SecretKey ralvoKey = toRalvoSecretKey(ralvo, sk);
    hem::RingCiphertexts rows = ringTargets(ralvo, shape.rows);
    // Each target takes the checked matrix's level before the conversion fills it.
    for (auto& row : rows) row.setLevel(static_cast<int>(shape.level));
    hem::convertRowMajorMatricesToRowMajorRLWEs<unsigned long>(*query.matrix, rows);
    Ralvo::Decryptor decryptor(ralvo);
    std::vector<double> buffer(kDegree);
    std::vector<float> out(kDegree * showDim, 0.0f);
    for (uint64_t i = 0; i < shape.rows; ++i) {
        decryptor.decryptWithScale<Ralvo::RLWE>(rows[i], ralvoKey, buffer, divisor, false);
        // Transposes: for rows = 3, coordinate 2 of vector 5 lands at 17; positions from 4096 *
        // rows on stay 0.
        for (uint64_t k = 0; k < kDegree; ++k) out[k * shape.rows + i] = static_cast<float>(buffer[k]);
    }
    return out;
}

std::vector<float> MatrixModeDecryptor::decrypt(Query query, const std::string& keyPath,
                                                std::optional<double> scale) const {
    return decrypt(std::move(query), makeSecKey(keyPath, std::nullopt), scale);
}

} // namespace zok::detail

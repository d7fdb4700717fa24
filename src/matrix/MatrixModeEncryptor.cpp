/*
 * Encrypts a batch of float vectors in matrix mode. Both public overloads obtain a Ralvo key pack,
 * from a key file or by downcasting an IKeyPack, and pass it to encryptBatch. encryptBatch
 * validates the batch, resolves the encoding scale and splits the vectors into groups of kDegree.
 * For each group it encrypts one Ralvo RLWE ciphertext per coordinate, whose slots hold that
 * coordinate of every vector in the group, and converts those ciphertexts into one ciphertext
 * matrix. Each Query records its group's vector count and the size of the whole batch.
 */
#include "matrix/MatrixModeEncryptor.hpp"

#include "encrypt/EncodingScale.hpp"
#include "encrypt/EncryptMessages.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "matrix/RalvoRing.hpp"

#include <zok/Error.hpp>
#include <zok/hem/Converters.hpp>

#include <Ralvo/Encryptor.hpp>

#include <fstream>
#include <limits>

namespace zok::detail {

namespace {

// The dimension shared by every vector of a matrix batch: each coordinate
// becomes one matrix row, so a vector of another length would have entries
// without a row or rows without an entry.
uint64_t commonDimension(const std::vector<std::vector<float>>& values, uint32_t showDim, double scale) {
    // values must be non-empty; encryptBatch rejects an empty batch before calling here.
    const uint64_t m = values.front().size();
    if (m == 0) throw EncryptionError(messages::kEmptyVector);
    // A query matrix holds at most the context's dimension of rows.
    if (m > showDim) throw InvalidInputError("Vectors of dimension ", m, " exceed the context's dimension ", showDim);
    // Every vector is checked for length and for being encodable at the scale, and the first
    // mismatching index is reported.
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].size() != m)
            throw InvalidInputError("Vector ", i, " has ", values[i].size(), " values, not the ", m,
                                    " of the first vector");
        requireEncodable(values[i].data(), m, scale);
    }
    return m;
}

// One plaintext matrix per ciphertext polynomial: rows = coordinates, one column
// per vector slot, over the primes of the level.
std::vector<hem::PTMatrixBuilder> batchMatrixShape(const std::vector<unsigned long>& primes, uint64_t scaleBits,
                                                   uint64_t rows) {
    const hem::PTMatrixBuilder builder{hem::Device{}, primes, primes.size() - 1, scaleBits, rows, kDegree, 1};
    // The same shape is used twice, once for each ciphertext polynomial.
    return {builder, builder};
}

} // namespace

// A fresh pack on the shared ring receives the file's encryption key; the encode type is ignored.
std::vector<Query> MatrixModeEncryptor::encrypt(const std::vector<std::vector<float>>& values, const std::string& path,
                                                EncodeType, bool level, std::optional<float> scale) {
    std::ifstream file = openKeyFile(path);
    Ralvo::KeyPack pack(ralvoRing());
    pack.loadEncKey(file);
    return encryptBatch(values, pack, level, scale);
}

std::vector<Query> MatrixModeEncryptor::encrypt(const std::vector<std::vector<float>>& values,
                                                const std::shared_ptr<IKeyPack>& pack, EncodeType, bool level,
                                                std::optional<float> scale) {
    // The cast yields null for any other IKeyPack implementation, which is then refused.
    const auto ralvo = std::dynamic_pointer_cast<RalvoKeyPack>(pack);
    if (!ralvo) throw InvalidInputError("Batch encryption in EvalMode::MM needs a Ralvo key pack");
    return encryptBatch(values, ralvo->ralvoKeyPack, level, scale);
}

std::vector<Query> MatrixModeEncryptor::encryptBatch(const std::vector<std::vector<float>>& values,
                                                     const Ralvo::KeyPack& pack, int level,
                                                     std::optional<float> scale) {
    // This check must precede commonDimension, which reads values.front().
    if (values.empty()) throw EncryptionError(messages::kEmptyBatch);
    if (!pack.hasEncKey()) throw EncryptionError(messages::kKeyNotLoaded);
    // The batch size is later stored as a uint32_t queryCount, so a larger batch would be
    // truncated.
    if (values.size() > std::numeric_limits<uint32_t>::max())
        throw InvalidInputError("A matrix batch holds at most 2^32 - 1 vectors, got ", values.size());
    const Context& context = getContext();
    const EncodingScale s = resolveEncodingScale(*context, scale);
    const uint64_t m = commonDimension(values, context->getShowDim(), s.value);

    // Level 1 keeps both primes, so ciphertexts and matrix carry Q and P.
    const auto& ralvoContext = ralvoRing();
    std::vector<unsigned long> primes = Ralvo::getPrimeList(ralvoContext);
    // Keeps only the first prime (Q) at level 0, or the first two (Q, P) otherwise, so the matrix
    // shape matches the ciphertexts' level.
    primes.resize(level != 0 ? 2 : 1);
    Ralvo::Encryptor encryptor(ralvoContext);
    // One slot buffer is reused for every row of every group.
    std::vector<double> message(kDegree);

    std::vector<Query> queries;
    // Ceiling division, for example 5000 vectors give 2 queries: 4096 vectors, then 904.
    queries.reserve((values.size() + kDegree - 1) / kDegree);
    for (size_t first = 0; first < values.size(); first += kDegree) {
        const size_t count = std::min<size_t>(kDegree, values.size() - first);
        hem::RingCiphertexts ciphertexts;
        ciphertexts.reserve(m);
        // Rows fill only slots below count, so in a short last group the slots from count on are
        // zeroed to clear values left from the previous group.
        std::fill(message.begin() + count, message.end(), 0.0);
        for (uint64_t w = 0; w < m; ++w) {
            for (size_t i = 0; i < count; ++i) message[i] = values[first + i][w];
            auto& ct = ciphertexts.emplace_back(ralvoContext, false, false); // the encryption sets its level
            // Each ciphertext is encrypted at level 1 when level is non-zero, else at level 0, at
            // the resolved scale.
            encryptor.encryptWithScale<Ralvo::RLWE>(message, pack, ct, level != 0 ? 1 : 0, s.value, false);
        }
        auto matrix = std::make_shared<hem::CTMatrix<unsigned long>>(batchMatrixShape(primes, s.bits, m));
        // The m row ciphertexts, in coordinate order, become the matrix's rows.
        hem::convertRowMajorRLWEsToRowMajorMatrices<unsigned long>(ciphertexts, *matrix);
        Query query;
        query.matrix = std::move(matrix);
        // count is at most kDegree, so the cast cannot truncate.
        query.innerItemCount = static_cast<uint32_t>(count);
        // Every query of a batch carries the same total vector count.
        query.queryCount = static_cast<uint32_t>(values.size());
        queries.push_back(std::move(query));
    }
    return queries;
}

} // namespace zok::detail

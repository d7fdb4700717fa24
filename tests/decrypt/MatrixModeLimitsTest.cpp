/*
 * Checks that `MatrixModeDecryptor` refuses ciphertext matrices whose shape does not fit an MM
 * context of dimension 128. It also checks that the public `Decryptor` chooses the block or matrix
 * path from the call form. `shape` builds a plaintext-matrix layout. `zeroMatrix` pairs two such
 * layouts into a zero-filled ciphertext matrix. `matrixQuery` and `matrixResult` wrap matrices in
 * a one-item query or a result.
 */
#include "encrypt/CryptFixture.hpp"

#include "matrix/MatrixModeDecryptor.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Error.hpp>

#include <gtest/gtest.h>

using namespace zok;
using zok::test::KeyedContext;

namespace {

using CipherMatrix = hem::CTMatrix<unsigned long>;

hem::PTMatrixBuilder shape(unsigned long level, unsigned long rows, unsigned long cols, unsigned long numDecomp = 1) {
    // One modulus for each level from 0 to `level`.
    std::vector<unsigned long> moduli(level + 1, 97);
    return hem::PTMatrixBuilder{hem::Device{}, moduli, level, 25, rows, cols, numDecomp};
}

// Zero-filled, so that nothing uninitialised could reach a decryption.
CipherMatrix zeroMatrix(const hem::PTMatrixBuilder& b) {
    // Two plaintext matrices of the same shape form one ciphertext matrix.
    CipherMatrix m({b, b});
    for (unsigned long p = 0; p < 2; ++p)
        for (auto& array : m.data(p)->array()) std::fill_n(array.data(), array.size(), 0UL);
    return m;
}

detail::Query matrixQuery(CipherMatrix m) {
    detail::Query q;
    q.matrix = std::make_shared<CipherMatrix>(std::move(m));
    // One inner item and one query.
    q.innerItemCount = q.queryCount = 1;
    return q;
}

detail::SearchResult matrixResult(std::vector<CipherMatrix> matrices) {
    // A result with one item whose payload carries the matrices directly.
    detail::SearchResult r{1, std::make_shared<detail::IPSearchResult>()};
    r.payload->matrices = std::move(matrices);
    return r;
}

} // namespace

// Every refusal comes before a ring ciphertext is made or an output value written.
TEST(MatrixModeDecrypt, MatricesOutsideTheLimitsAreRefused) {
    const auto k = KeyedContext::make(EvalMode::MM, 128);
    const detail::MatrixModeDecryptor decryptor{detail::DecryptorImpl(k.context)};
    CipherMatrix shortArrays = zeroMatrix(shape(0, 2, 4096));
    shortArrays.data(1)->array()[0] = hem::RawArray<unsigned long>(hem::Device{}, 4096, 64);

    struct QueryCase {
        const char* name;
        CipherMatrix matrix;
    };
    // Each case differs in one respect from the accepted shape (level 0, 1 row, 4096 columns, one
    // decomposition) that the next test decrypts.
    const std::vector<QueryCase> queries = {
        {"fewer columns than the ring degree", zeroMatrix(shape(0, 2, 3))},
        {"more columns than the ring degree", zeroMatrix(shape(0, 1, 4097))},
        {"two decompositions", zeroMatrix(shape(0, 1, 4096, 2))},
        {"level above the ring ciphertexts", zeroMatrix(shape(2, 1, 4096))},
        {"no rows", zeroMatrix(shape(0, 0, 4096))},
        {"more rows than the context's dimension", zeroMatrix(shape(0, 129, 4096))},
        {"arrays shorter than the rows", shortArrays},
    };
    for (const auto& c : queries) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decryptor.decrypt(matrixQuery(c.matrix), k.sk, std::nullopt), DecryptionError);
    }

    struct ResultCase {
        const char* name;
        std::vector<CipherMatrix> matrices;
    };
    const std::vector<ResultCase> results = {
        {"unequal row counts", {zeroMatrix(shape(0, 2, 4096)), zeroMatrix(shape(0, 3, 4096))}},
        {"a second matrix of other width", {zeroMatrix(shape(0, 2, 4096)), zeroMatrix(shape(0, 2, 1024))}},
        {"no matrices", {}},
    };
    for (const auto& c : results) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decryptor.decrypt(matrixResult(c.matrices), k.sk, true, std::nullopt), DecryptionError);
    }

    CipherMatrix oneEntry = zeroMatrix(shape(0, 1, 4096));
    // Leaving one part of two throws `std::invalid_argument` with an exact message, not
    // `DecryptionError`.
    oneEntry.resize(1);
    try {
        decryptor.decrypt(matrixQuery(oneEntry), k.sk, std::nullopt);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "A ciphertext matrix holds 2 plaintext matrices, not 1");
    }
    // A default-constructed matrix also throws `std::invalid_argument`.
    EXPECT_THROW(decryptor.decrypt(matrixQuery(CipherMatrix()), k.sk, std::nullopt), std::invalid_argument);
    // An empty secret key is refused on an otherwise valid matrix.
    EXPECT_THROW(decryptor.decrypt(matrixQuery(zeroMatrix(shape(0, 1, 4096))), detail::SecretKey{}, std::nullopt),
                 DecryptionError);
}

TEST(MatrixModeDecrypt, PathsFollowTheQueryKind) {
    const auto k = KeyedContext::make(EvalMode::MM, 128);
    const Decryptor decryptor = makeDecryptor(Context(std::make_shared<detail::Context>(k.context)));
    const Query query(std::make_shared<detail::Query>(matrixQuery(zeroMatrix(shape(0, 1, 4096)))));
    const SecretKey key(std::make_shared<detail::SecretKey>(k.sk));

    // The integer form always takes the block path: no blocks, 4096 zeros.
    const Message blockPath = decryptor.decrypt(0, query, key, std::nullopt);
    ASSERT_EQ(blockPath.size(), 4096u);
    Message copy = blockPath;
    // An all-zero matrix still decrypts through the block path to zeros.
    for (size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(copy[i], 0.0f) << i;

    // Without the integer a matrix-mode query takes the matrix path: 4096 x 128 values.
    EXPECT_EQ(decryptor.decrypt(query, key, std::nullopt).size(), 4096u * 128);

    // The matrix path has nothing to decrypt in a block-mode query.
    const detail::MatrixModeDecryptor impl{detail::DecryptorImpl(k.context)};
    // A default query has no matrix, so the matrix path returns an empty output.
    EXPECT_TRUE(impl.decrypt(detail::Query{}, k.sk, std::nullopt).empty());
}

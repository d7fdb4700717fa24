/*
 * Runs matrix-mode batches end to end. Vectors are encrypted with the encryption key saved in
 * EncKey.bin. Queries and results are passed through serialisation, then decrypted and compared to
 * the inputs within 1e-3. `MatrixModeKeys` builds the MM context, its secret key and that key
 * file. `batch` makes reproducible inputs, and `queryError` measures the worst deviation in the
 * query layout. Other checks cover level-1 moduli, each key source, the interleaved row layout of
 * results, a caller-given scale, the key-path decrypt forms, and the inputs the encryptor refuses
 * with the exception each one throws.
 */
#include "encrypt/CryptFixture.hpp"
#include "keys/TempDir.hpp"

#include "matrix/MatrixModeDecryptor.hpp"
#include "matrix/MatrixModeEncryptor.hpp"
#include "keys/KeyPackImpl.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "matrix/RalvoRing.hpp"
#include "matrix/RalvoSecretKey.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

using namespace zok;
using zok::test::KeyedContext;

namespace {

// Vector dimension of every MM context here; each query column then holds 128 values.
constexpr unsigned long kDim = 128;
using Batch = std::vector<std::vector<float>>;

// n vectors of dimension dim with entries in [-1, 1), distinct per vector and coordinate.
std::vector<std::vector<float>> batch(size_t n, size_t dim) {
    std::vector<std::vector<float>> values(n, std::vector<float>(dim));
    for (size_t v = 0; v < n; ++v)
        for (size_t i = 0; i < dim; ++i)
            values[v][i] = static_cast<float>(std::sin(0.37 * double(i) + 1.7 * double(v)));
    return values;
}

Query throughBytes(const Query& query) {
    std::stringstream bytes;
    // A byte round trip, so the checks see only what serialisation keeps.
    Query::serializeTo(query, bytes);
    return Query::deserializeFrom(bytes);
}

// An MM context with a secret key whose library encryption key is saved as EncKey.bin.
struct MatrixModeKeys {
    KeyedContext k = KeyedContext::make(EvalMode::MM, kDim);
    Context context = Context(std::make_shared<detail::Context>(k.context));
    SecretKey key = SecretKey(std::make_shared<detail::SecretKey>(k.sk));
    TempDir dir;
    // Members initialise in declaration order, so `dir` exists before its file path is taken.
    std::string encKeyPath = dir.file("EncKey.bin");

    // The key file is written once `k` and the path are ready, before any test reads it.
    MatrixModeKeys() { k.pack->saveEncKeyFile(encKeyPath); }
};

template <typename E>
bool isA(const std::exception& e) {
    // True when e's dynamic type is E or derives from it.
    return dynamic_cast<const E*>(&e) != nullptr;
}

// Largest distance between the decrypted query and the batch slice it holds:
// coordinate i of vector j at j * dim + i, zeros for the empty columns.
double queryError(const float* out, const std::vector<std::vector<float>>& values, size_t first, size_t count,
                  size_t dim) {
    double worst = 0.0;
    for (size_t j = 0; j < 4096; ++j)
        for (size_t i = 0; i < dim; ++i) {
            // Rows at or past count belong to no vector and must decrypt to zero. For first = 4096
            // and count = 904, row 0 compares with vector 4096.
            const double expected = j < count ? values[first + j][i] : 0.0;
            worst = std::max(worst, std::fabs(double(out[j * dim + i]) - expected));
        }
    return worst;
}

} // namespace

TEST(MatrixModeBatch, FiveThousandVectorsMakeTwoQueriesThatDecryptBack) {
    MatrixModeKeys keys;
    const Encryptor encryptor = makeEncryptor(keys.context, keys.encKeyPath); // library stream
    const Decryptor decryptor = makeDecryptor(keys.context);
    const auto values = batch(5000, kDim);
    const std::vector<Query> queries = encryptor.encrypt(values, keys.encKeyPath, EncodeType::QUERY, 0, {});
    ASSERT_EQ(queries.size(), 2u);
    // 5000 vectors split into a full query of 4096 and a second of 5000 - 4096 = 904.
    const size_t items[] = {4096, 904};
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        const Query q = throughBytes(queries[g]);
        // `size()` reports the whole batch, 5000, for both queries.
        EXPECT_EQ(q.size(), 5000u);
        EXPECT_EQ(q.getInnerItemCount(), items[g]);
        EXPECT_EQ(q.getShowDim(), kDim);
        EXPECT_EQ(q.getLevel(), 0u);
        const hem::CTMatrix<unsigned long> m = q.getMatrix();
        EXPECT_EQ(m.cols(), 4096u);
        EXPECT_EQ(m.scaleBits(), 25u);
        // Level 0 keeps only the first prime of the ring's list.
        EXPECT_EQ(m.moduli(), std::vector<unsigned long>{Ralvo::getPrimeList(detail::ralvoRing())[0]});
        const Message out = decryptor.decrypt(q, keys.key, std::nullopt);
        ASSERT_EQ(out.size(), 4096 * kDim);
        EXPECT_LT(queryError(out.data(), values, g * 4096, items[g], kDim), 1e-3);
    }
}

// Level 1 keeps both primes: ciphertexts, matrix level and moduli are Q and P.
TEST(MatrixModeBatch, LevelOneCarriesQAndP) {
    MatrixModeKeys keys;
    const auto pack = std::make_shared<detail::RalvoKeyPack>(keys.k.context);
    pack->loadEncKeyFile(keys.encKeyPath);
    const auto encryptor = detail::makeEncryptor(keys.k.context, std::nullopt);
    const auto values = batch(10, kDim);
    // A scale of 2^22 is recorded as 22 scale bits; true asks for level 1.
    const auto queries = encryptor->encrypt(values, pack, EncodeType::QUERY, true, std::exp2(22.0f));
    ASSERT_EQ(queries.size(), 1u);
    const auto& m = *queries[0].matrix;
    EXPECT_EQ(m.level(), 1u);
    EXPECT_EQ(m.moduli(), Ralvo::getPrimeList(pack->ralvoContext));
    EXPECT_EQ(m.scaleBits(), 22u); // a caller's scale is recorded and decrypts back
    const detail::MatrixModeDecryptor decryptor{detail::DecryptorImpl(keys.k.context)};
    const auto out = decryptor.decrypt(queries[0], keys.k.sk, std::nullopt);
    ASSERT_EQ(out.size(), 4096 * kDim);
    EXPECT_LT(queryError(out.data(), values, 0, 10, kDim), 1e-3);
}

// One EncKey.bin serves the encryptor made from a path (library key stream) and
// every matrix batch: by path, by a Ralvo key pack loaded from it, and by the
// Ralvo pack generated from the converted secret key.
TEST(MatrixModeBatch, EveryKeySourceGivesDecryptableQueries) {
    MatrixModeKeys keys;
    const Encryptor encryptor = makeEncryptor(keys.context, keys.encKeyPath);
    const Decryptor decryptor = makeDecryptor(keys.context);
    const auto values = batch(3, kDim);
    const KeyPack ralvoPack = makeKeyPack(keys.context, keys.encKeyPath);
    // A key pack made from the key path in an MM context is a Ralvo pack.
    ASSERT_NE(std::dynamic_pointer_cast<detail::RalvoKeyPack>(getImpl(ralvoPack)), nullptr);

    const auto byPack = encryptor.encrypt(values, ralvoPack, EncodeType::QUERY, 0, {});
    const auto byPath = encryptor.encrypt(values, keys.encKeyPath, EncodeType::QUERY, 0, {});
    const auto generated = std::make_shared<detail::RalvoKeyPack>(keys.k.context);
    generated->ralvoKeyPack =
        detail::RalvoKeyPack::genRalvoEncKey(detail::toRalvoSecretKey(detail::ralvoRing(), *keys.k.sk));
    const auto byGenerated =
        detail::makeEncryptor(keys.k.context, std::nullopt)->encrypt(values, generated, EncodeType::QUERY, false, {});
    for (const auto& queries : {byPack, byPath}) {
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_LT(queryError(decryptor.decrypt(queries[0], keys.key, std::nullopt).data(), values, 0, 3, kDim), 1e-3);
    }
    ASSERT_EQ(byGenerated.size(), 1u);
    const Query generatedQuery(std::make_shared<detail::Query>(byGenerated[0]));
    EXPECT_LT(queryError(decryptor.decrypt(generatedQuery, keys.key, std::nullopt).data(), values, 0, 3, kDim), 1e-3);
}

// Results come back as matrices of 4096 columns; row r of matrix i lands at (r * m + i) * 4096.
TEST(MatrixModeResult, MatricesDecryptRowByRowInterleaved) {
    MatrixModeKeys keys;
    const Encryptor encryptor = makeEncryptor(keys.context);
    const auto values = batch(4096 + 7, kDim);
    // 4103 vectors give two queries: 4096 and 7.
    const auto queries = encryptor.encrypt(values, keys.encKeyPath, EncodeType::QUERY, 0, {});
    ASSERT_EQ(queries.size(), 2u);
    auto payload = std::make_shared<detail::IPSearchResult>();
    for (const Query& q : queries) payload->matrices.push_back(q.getMatrix());
    // The item count 4103 covers both matrices.
    const SearchResult result(std::make_shared<detail::SearchResult>(detail::SearchResult{4103, payload}));
    std::stringstream bytes;
    SearchResult::serializeTo(result, bytes);
    const SearchResult back = SearchResult::deserializeFrom(bytes);

    const Decryptor decryptor = makeDecryptor(keys.context);
    for (const bool isScore : {true, false}) {
        Message out = decryptor.decrypt(back, keys.key, isScore, std::nullopt);
        // 128 rows, each taken from two matrices of 4096 columns.
        ASSERT_EQ(out.size(), kDim * 2 * 4096);
        double worst = 0.0;
        for (size_t r = 0; r < kDim; ++r)
            for (size_t i = 0; i < 2; ++i)
                for (size_t j = 0; j < 4096; ++j) {
                    const size_t v = i * 4096 + j;
                    const double expected = v < values.size() ? values[v][r] : 0.0;
                    // For r = 0, i = 1, j = 0 the value sits at 4096 and is coordinate 0 of vector
                    // 4096. Positions past vector 4102 must be zero.
                    worst = std::max(worst, std::fabs(double(out[(r * 2 + i) * 4096 + j]) - expected));
                }
        EXPECT_LT(worst, 1e-3);
    }
    // A given scale replaces 2^scaleBits.
    Message doubled = decryptor.decrypt(back, keys.key, true, std::exp2(24.0));
    // The queries carry 25 scale bits, so dividing by 2^24 instead doubles each value.
    EXPECT_NEAR(doubled[0], 2.0 * values[0][0], 2e-3);

    // The key-path forms read the key file and decrypt alike.
    const std::string keyPath = keys.dir.file("SecKey.bin");
    // Saved under the test directory, so the key-path decrypts read the same key.
    keys.k.sk->saveSecKey(keyPath);
    const auto same = [](const Message& a, const Message& b) {
        // Same length and every float equal, element by element.
        return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
    };
    EXPECT_TRUE(same(decryptor.decrypt(back, keyPath, false, std::nullopt),
                     decryptor.decrypt(back, keys.key, false, std::nullopt)));
    EXPECT_TRUE(same(decryptor.decrypt(queries[1], keyPath, std::nullopt),
                     decryptor.decrypt(queries[1], keys.key, std::nullopt)));
}

TEST(MatrixModeBatch, RefusedInput) {
    MatrixModeKeys keys;
    const Encryptor encryptor = makeEncryptor(keys.context);
    const KeyPack ralvoPack = makeKeyPack(keys.context, keys.encKeyPath);
    const KeyPack libraryPack(keys.k.pack);
    auto uneven = batch(3, kDim);
    // One vector one shorter, one longer, and one holding a NaN.
    uneven[2].pop_back();
    auto longer = batch(3, kDim);
    longer[1].push_back(0.5f);
    auto notFinite = batch(3, kDim);
    notFinite[1][5] = std::nanf("");
    struct Case {
        const char* name;
        std::function<void()> call;
        std::function<bool(const std::exception&)> expected;
    };
    const auto invalid = isA<InvalidInputError>;
    // Matches the exact message text, not only the type.
    const auto says = [](std::string text) { return [text](const std::exception& e) { return e.what() == text; }; };
    const std::vector<Case> cases = {
        {"empty batch", [&] { encryptor.encrypt(Batch{}, ralvoPack, EncodeType::QUERY, 0, {}); },
         says("[EncryptionError] Nothing to encrypt! Input message must has its size")},
        {"a shorter vector", [&] { encryptor.encrypt(uneven, ralvoPack, EncodeType::QUERY, 0, {}); }, invalid},
        {"a longer vector", [&] { encryptor.encrypt(longer, ralvoPack, EncodeType::QUERY, 0, {}); }, invalid},
        {"empty vectors", [&] { encryptor.encrypt(Batch(2), ralvoPack, EncodeType::QUERY, 0, {}); },
         isA<EncryptionError>},
        {"dimension above the context's",
         [&] { encryptor.encrypt(batch(2, kDim + 1), ralvoPack, EncodeType::QUERY, 0, {}); }, invalid},
        {"a value that is not finite", [&] { encryptor.encrypt(notFinite, ralvoPack, EncodeType::QUERY, 0, {}); },
         invalid},
        {"the library's key pack", [&] { encryptor.encrypt(batch(2, kDim), libraryPack, EncodeType::QUERY, 0, {}); },
         invalid},
        {"an empty key pack", [&] { encryptor.encrypt(batch(2, kDim), KeyPack(nullptr), EncodeType::QUERY, 0, {}); },
         invalid},
        {"a Ralvo pack without key",
         [&] { encryptor.encrypt(batch(2, kDim), makeKeyPack(keys.context), EncodeType::QUERY, 0, {}); },
         says("[EncryptionError] Encryption key is not loaded for encryption")},
        {"a missing key file",
         [&] { encryptor.encrypt(batch(2, kDim), keys.dir.file("none.bin"), EncodeType::QUERY, 0, {}); },
         isA<FileNotFoundError>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.expected(e)) << e.what();
        }
    }

    // The matrix batch is the matrix mode's encryptor's: the factory picks it for MM alone, and
    // another mode's encryptor takes a Ralvo key pack for the library's and refuses it.
    const auto flat = KeyedContext::make(EvalMode::FLAT, kDim);
    // The factory gives a `MatrixModeEncryptor` for the MM context only, not for FLAT.
    EXPECT_NE(std::dynamic_pointer_cast<detail::MatrixModeEncryptor>(detail::makeEncryptor(keys.k.context, {})),
              nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<detail::MatrixModeEncryptor>(detail::makeEncryptor(flat.context, {})), nullptr);
    const auto pack = std::make_shared<detail::RalvoKeyPack>(keys.k.context);
    pack->loadEncKeyFile(keys.encKeyPath);
    try {
        // A FLAT encryptor treats the Ralvo pack as a library pack and throws `std::logic_error`
        // on its type.
        flat.encryptor()->encrypt(batch(2, kDim), pack, EncodeType::QUERY, false, {});
        ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "EncryptorImpl::loadEncKey: KeyPack is not KeyPackData");
    }
}

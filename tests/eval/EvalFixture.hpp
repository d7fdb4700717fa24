/*
 * Supplies the shared pieces of the evaluator tests: seeded unit-vector rows, their plaintext
 * inner products as reference scores, and EvalSetup, which holds one context's secret key and key
 * pack. Tests feed evalKeys() to an evaluator, encrypt queries with encryptQuery, and read scores
 * back with decrypt under the same secret key. Only the constructor that takes a database also
 * builds an EvaluatorImpl; with the keys-only constructor, evaluator stays null.
 */
#pragma once

#include "eval/EvaluatorImpl.hpp"

#include "decrypt/DecryptorImpl.hpp"
#include "api/EncryptorFactory.hpp"
#include "api/KeyGeneratorFactory.hpp"
#include "keys/KeyPackData.hpp"
#include "query/SearchResultImpl.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace zok::test {

// count unit vectors of the given dimension, distinct per salt.
inline std::vector<float> unitVectors(uint64_t count, uint64_t dim, unsigned salt) {
    std::vector<float> v(count * dim);
    for (uint64_t r = 0; r < count; ++r) {
        double norm = 0;
        for (uint64_t i = 0; i < dim; ++i) {
            // The row shifts the phase by 2.3 per row and the salt by 0.7, so rows and salts
            // differ. For row 0, salt 1, i 0: sin(0.7) + 0.2 ≈ 0.844 before normalizing.
            const double x = std::sin(0.61 * double(i) + 2.3 * double(r) + 0.7 * salt) + 0.2;
            v[r * dim + i] = float(x);
            norm += x * x;
        }
        // Dividing by the square root of the summed squares gives each row length 1 up to float
        // rounding, so the inner product of any two rows lies in [-1, 1].
        for (uint64_t i = 0; i < dim; ++i) v[r * dim + i] = float(v[r * dim + i] / std::sqrt(norm));
    }
    return v;
}

inline std::vector<double> innerProducts(const std::vector<float>& items, const std::vector<float>& query) {
    // The query's length is the dimension; the integer division drops any trailing partial item
    // row.
    const uint64_t dim = query.size();
    std::vector<double> out(items.size() / dim);
    for (uint64_t r = 0; r < out.size(); ++r)
        for (uint64_t i = 0; i < dim; ++i) out[r] += double(items[r * dim + i]) * double(query[i]);
    return out;
}

// A client (keys, encryptor, decryptor) and the evaluator of one context, seeded.
struct EvalSetup {
    detail::Context context;
    detail::SecretKey sk;
    std::shared_ptr<detail::KeyPackData> pack;
    std::shared_ptr<eval::EvaluatorImpl> evaluator;

    // Keys only: the evaluator is left to the test.
    EvalSetup(EvalMode mode, uint64_t dim) {
        context = detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, mode, std::nullopt);
        auto generator = detail::makeKeyGenerator(context, std::vector<unsigned char>(64, 3));
        sk = generator->genSecKey(std::nullopt);
        generator->genPubKeys(sk);
        // The pack is downcast to KeyPackData so tests can serialize its evaluation keys and reach
        // its key polynomials directly.
        pack = std::dynamic_pointer_cast<detail::KeyPackData>(generator->getKeyPack());
    }

    EvalSetup(EvalMode mode, uint64_t dim, const eval::Database& db, std::optional<float> itemScale = std::nullopt)
        : EvalSetup(mode, dim) {
        std::stringstream keys = evalKeys();
        // An absent itemScale is passed through unchanged, leaving the item scale to the
        // evaluator.
        evaluator = std::make_shared<eval::EvaluatorImpl>(ParameterPreset::IP0, mode, db, keys, itemScale);
    }

    std::stringstream evalKeys() const {
        // A new stream is filled on each call, so each evaluator reads its own copy of the keys.
        std::stringstream keys;
        pack->getEvalKeyBuffer(keys);
        return keys;
    }

    detail::Query encryptQuery(const std::vector<float>& query, bool level,
                               std::optional<float> scale = std::nullopt) const {
        auto encryptor = detail::makeEncryptor(context, pack, std::vector<unsigned char>(64, 5));
        return encryptor->encrypt(span<const float>(query.data(), query.size()), EncodeType::QUERY, level, scale);
    }

    std::vector<float> decrypt(const detail::SearchResult& result, std::optional<double> scale = std::nullopt) const {
        // With no scale given, the decryptor uses its own default score scale.
        return detail::DecryptorImpl(context).decrypt(result, sk, true, scale);
    }
};

} // namespace zok::test

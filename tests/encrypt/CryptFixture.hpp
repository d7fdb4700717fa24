#pragma once

#include "api/EncryptorFactory.hpp"

#include "core/ContextImpl.hpp"
#include "bridge/DebUtils.hpp"
#include "engine/Decryptor.hpp"
#include "api/KeyGeneratorFactory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zok::test {

inline std::vector<unsigned char> seedOf(unsigned char byte) { return std::vector<unsigned char>(64, byte); }

// A context with a seeded secret key and a key pack holding its encryption key.
// Keys do not depend on the dimension or mode, so they come from a small
// BLOCKED context whose pack stays small.
struct KeyedContext {
    detail::Context context;
    detail::SecretKey sk;
    std::shared_ptr<detail::IKeyPack> pack;

    static KeyedContext make(EvalMode mode, unsigned long dim, unsigned char seed = 1,
                             ParameterPreset preset = ParameterPreset::IP0) {
        KeyedContext k;
        k.context = detail::makeContext(preset, DeviceType::CPU, dim, mode, std::nullopt);
        const auto keyContext = detail::makeContext(preset, DeviceType::CPU, 32, EvalMode::BLOCKED, std::nullopt);
        auto generator = detail::makeKeyGenerator(keyContext, seedOf(seed));
        k.sk = generator->genSecKey(std::nullopt);
        generator->genEncKey(k.sk);
        k.pack = generator->getKeyPack();
        return k;
    }

    std::shared_ptr<detail::Encryptor> encryptor(unsigned char seed = 9) const {
        return detail::makeEncryptor(context, pack, seedOf(seed));
    }
};

inline void expectHeader(const detail::IQuery& block, uint64_t rank, uint64_t showDim, uint64_t itemCount,
                         uint64_t scaleBits, EncodeType type) {
    EXPECT_EQ(block.rank, rank);
    EXPECT_EQ(block.showDim, showDim);
    EXPECT_EQ(block.degree, 4096u);
    EXPECT_EQ(block.itemCount, itemCount);
    EXPECT_EQ(block.scaleBits, scaleBits);
    EXPECT_EQ(block.encodeType, static_cast<uint8_t>(type));
}

// n values spread over [-1, 1), distinct per salt.
inline std::vector<float> sampleVector(size_t n, unsigned salt = 0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(std::sin(0.37 * double(i) + 1.3 * salt));
    return v;
}

// The 4096 coefficients a ciphertext block decrypts to, through the engine alone.
inline std::vector<double> engineDecrypt(const detail::Context& context, const detail::SecretKey& sk,
                                         detail::IQuery& block, double scale) {
    const bool twoPrimes = block.level != 0;
    const deb::deb_cipher cipher = detail::utils::convertPointerToDebCipher(
        context, block.getPolyData(1, 0), block.getPolyData(0, 0), twoPrimes ? block.getPolyData(1, 1) : nullptr,
        twoPrimes ? block.getPolyData(0, 1) : nullptr);
    deb::deb_coeff out(4096);
    deb::Decryptor(detail::utils::getDebPreset(context)).decrypt(cipher, sk->debKey, &out, scale);
    return out;
}

} // namespace zok::test

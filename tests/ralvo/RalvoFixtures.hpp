/*
 * Shared helpers for the Ralvo tests: the SD3 ring context, 64-byte seeds of one repeated byte,
 * seeded ternary secret keys, seeded uniform messages of 4096 values, a
 * largest-absolute-difference measure, and a key pack from the key generator. Each helper is
 * determined by its arguments, so a test can rebuild the same key or message by calling again.
 */
#pragma once

#include <Ralvo/Ralvo.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ralvo_test {

inline Ralvo::Context ringContext() { return Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {}); }

inline std::vector<unsigned char> seed(unsigned char byte) { return std::vector<unsigned char>(64, byte); }

// Ternary coefficients, about two thirds nonzero.
inline std::vector<int> ternary(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<int> coefficients(4096);
    // rng() % 3 gives 0, 1 or 2, and subtracting 1 gives -1, 0 or 1.
    for (int& c : coefficients) c = static_cast<int>(rng() % 3) - 1;
    return coefficients;
}

inline Ralvo::SecretKey secretKey(uint64_t seed) { return Ralvo::SecretKey(ringContext(), ternary(seed).data()); }

inline std::vector<double> message(uint64_t seed, double bound = 1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-bound, bound);
    std::vector<double> values(4096);
    for (double& v : values) v = dist(rng);
    return values;
}

inline double maxDistance(const std::vector<double>& a, const std::vector<double>& b) {
    // Vectors of different lengths start at infinity, so any bound fails; only the shared prefix
    // is compared.
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// A key pack holding an encryption key of `sk`.
inline Ralvo::KeyPack encryptionKey(const Ralvo::SecretKey& sk, unsigned char seedByte = 7) {
    // The generator is seeded, so the same sk and seed byte give identical packs, as CryptTest
    // checks.
    Ralvo::KeyGenerator generator(ringContext(), sk, seed(seedByte));
    generator.genEncKey();
    return generator.getKeyPack();
}

inline constexpr double kScale = 33554432.0; // 2^25

} // namespace ralvo_test

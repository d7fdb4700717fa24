/*
 * Times the deb engine's basic operations on the IP0 preset with 4096 coefficients. These are
 * encryption under the encryption key or the secret key, decryption, and generation of encryption,
 * relinearization and mod-pack keys. All benchmarks share one lazily built pair of keys. Each use
 * gets its own fixed seed, so runs repeat exactly.
 */
#include "engine/Decryptor.hpp"
#include "engine/Encryptor.hpp"
#include "engine/KeyGenerator.hpp"
#include "engine/SecretKeyGenerator.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr unsigned kN = 4096;
constexpr double kScale = 33554432.0; // 2^25

// Returns a 64-byte seed of one repeated byte. Salts 1 to 8 keep each key, encryptor and generator
// on its own stream.
std::vector<unsigned char> seed(unsigned char salt) { return std::vector<unsigned char>(64, salt); }

// Uses a fixed seed, so every call returns the same kN values in [-1, 1).
deb::deb_coeff message() {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    deb::deb_coeff m(kN);
    for (double& v : m) {
        v = dist(gen);
    }
    return m;
}

// Returns an empty ciphertext with the IP0 preset and two big polynomials, which encrypt fills.
deb::deb_cipher cipher() {
    deb::deb_cipher ct;
    ct.preset = PRESET_ZOK_IP0;
    ct.bigpolys.resize(2);
    return ct;
}

// Shared keys: made once, outside every timed region.
struct Keys {
    // sk is declared first, so it is initialized before enc is derived from it.
    deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, seed(1));
    deb::deb_swk enc = deb::KeyGenerator(sk, seed(2)).genEncKey();
};

const Keys& keys() {
    static const Keys k;
    return k;
}

// Arg: the level (0: Q only, 1: Q and P).
template <typename Key>
void BM_Encrypt(benchmark::State& state, const Key& (*key)()) {
    const deb::Encryptor encryptor(PRESET_ZOK_IP0, seed(3));
    const deb::deb_coeff m = message();
    deb::deb_cipher ct = cipher();
    // Argument 0 becomes the level in the options, next to the scale.
    const deb::EncryptOptions options{kScale, static_cast<int>(state.range(0)), true};
    for (auto _ : state) {
        encryptor.encrypt(&m, key(), ct, options);
        benchmark::DoNotOptimize(ct.bigpolys[0][0].residues());
    }
}

const deb::deb_swk& encryptionKey() { return keys().enc; }
const deb::deb_sk& secretKey() { return keys().sk; }

BENCHMARK_CAPTURE(BM_Encrypt, public_key, &encryptionKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Encrypt, secret_key, &secretKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Decrypt(benchmark::State& state) {
    const deb::Encryptor encryptor(PRESET_ZOK_IP0, seed(5));
    const deb::Decryptor decryptor(PRESET_ZOK_IP0);
    const deb::deb_coeff m = message();
    deb::deb_cipher ct = cipher();
    // One ciphertext is made before the loop at the requested level. Decryption then writes into
    // the same output buffer every iteration.
    encryptor.encrypt(&m, keys().enc, ct, deb::EncryptOptions{kScale, static_cast<int>(state.range(0)), true});
    deb::deb_coeff out(kN);
    for (auto _ : state) {
        decryptor.decrypt(ct, keys().sk, &out, kScale);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Decrypt)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GenEncKey(benchmark::State& state) {
    const deb::KeyGenerator gen(keys().sk, seed(6));
    for (auto _ : state) {
        benchmark::DoNotOptimize(gen.genEncKey());
    }
}
BENCHMARK(BM_GenEncKey)->Unit(benchmark::kMicrosecond);

void BM_GenRelinKey(benchmark::State& state) {
    const deb::KeyGenerator gen(keys().sk, seed(7));
    for (auto _ : state) {
        benchmark::DoNotOptimize(gen.genRelinKey());
    }
}
BENCHMARK(BM_GenRelinKey)->Unit(benchmark::kMicrosecond);

void BM_GenModPackKeyZOK(benchmark::State& state) {
    const deb::KeyGenerator gen(keys().sk, seed(8));
    for (auto _ : state) {
        // The argument (32, 64 or 4096) is passed as unsigned.
        benchmark::DoNotOptimize(gen.genModPackKeyZOK(static_cast<unsigned>(state.range(0))));
    }
}
BENCHMARK(BM_GenModPackKeyZOK)->Arg(32)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

// The stand-in's hot paths: public-key encryption of one ring ciphertext, and ring
// packing with k = 4 (module degree 1024), against one forward NTT of degree 4096 per
// prime, the unit every one of them is made of.

#include <Ralvo/Ralvo.hpp>

#include "engine/NTT.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Built once at static initialisation: SD3 for the ring ciphertexts and MOD1024 for the module
// pieces.
const Ralvo::Context ring = Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {});
const Ralvo::Context module = Ralvo::makeContext(Ralvo::ParameterPreset::MOD1024, {});

// A fixed-seed ternary secret: each coefficient is rng() % 3 minus 1, so a draw of 7 gives 0 and a
// draw of 5 gives 1.
Ralvo::SecretKey secret() {
    std::mt19937_64 rng(1);
    std::vector<int> coefficients(4096);
    for (int& c : coefficients) c = static_cast<int>(rng() % 3) - 1;
    return Ralvo::SecretKey(ring, coefficients.data());
}

// Seed 2 makes every call return the same 4096 values, uniform in [-1, 1).
std::vector<double> message() {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> values(4096);
    for (double& v : values) v = dist(rng);
    return values;
}

// Member initialisers make the secret and the generator (64-byte seed of 3s) first. The
// constructor then generates the encryption key before the mod-pack bundle for the module context.
struct Keys {
    Ralvo::SecretKey sk = secret();
    Ralvo::KeyGenerator generator{ring, sk, std::vector<unsigned char>(64, 3)};
    Ralvo::ModPackKeyBundle bundle;
    Keys() {
        generator.genEncKey();
        bundle = generator.genModPackKeyBundle(module);
    }
};

// A function-local static, so the keys are generated on first use inside a benchmark, after the
// namespace-scope contexts exist, and only once per process.
const Keys& keys() {
    static const Keys k;
    return k;
}

// Encrypts the fixed message at the given level with scale 2^25, using the generator's key pack.
Ralvo::CiphertextBase<Ralvo::RLWE> encrypted(int level) {
    Ralvo::CiphertextBase<Ralvo::RLWE> ct(ring, false, true);
    Ralvo::Encryptor(ring).encryptWithScale(message(), keys().generator.getKeyPack(), ct, level, 33554432.0, false);
    return ct;
}

void BM_ReferenceNttBothPrimes(benchmark::State& state) {
    const std::vector<uint64_t> primes = Ralvo::getPrimeList(ring);
    // One NTT table per prime of the ring context. The loop transforms the same buffers again and
    // again, so after the first iteration each input is the previous output.
    const deb::NTT q(4096, primes[0]), p(4096, primes[1]);
    std::vector<uint64_t> a(4096, 12345), b(4096, 6789);
    for (auto _ : state) {
        q.computeForward<1>(a.data());
        p.computeForward<1>(b.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_ReferenceNttBothPrimes);

void BM_EncryptWithScale(benchmark::State& state) {
    // The encryptor, message and ciphertext are made once, and each iteration re-encrypts into ct.
    const Ralvo::Encryptor encryptor(ring, std::vector<unsigned char>(64, 4));
    const std::vector<double> m = message();
    Ralvo::CiphertextBase<Ralvo::RLWE> ct(ring, false, true);
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) encryptor.encryptWithScale(m, keys().generator.getKeyPack(), ct, level, 33554432.0, false);
}
BENCHMARK(BM_EncryptWithScale)->Arg(0)->Arg(1)->ArgName("level");

void BM_UnPackRank4(benchmark::State& state) {
    // The input ciphertext is encrypted once per level argument, so only unPack into the four
    // module ciphertexts is timed.
    const auto ct = encrypted(static_cast<int>(state.range(0)));
    std::vector<Ralvo::CiphertextBase<Ralvo::MLWE>> pieces(4, Ralvo::CiphertextBase<Ralvo::MLWE>(module, false, true));
    const std::vector<Ralvo::CiphertextBase<Ralvo::MLWE>*> targets{&pieces[0], &pieces[1], &pieces[2], &pieces[3]};
    const Ralvo::RingPacker packer;
    for (auto _ : state) packer.unPack(ct, targets);
}
BENCHMARK(BM_UnPackRank4)->Arg(0)->Arg(1)->ArgName("level");

void BM_ModPackRank4(benchmark::State& state) {
    std::vector<Ralvo::CiphertextBase<Ralvo::MLWE>> pieces(4, Ralvo::CiphertextBase<Ralvo::MLWE>(module, false, true));
    // Setup unpacks a level-0 encryption to get four valid pieces. The loop then times packing
    // them back into one ring ciphertext with the bundle.
    Ralvo::RingPacker().unPack(encrypted(0), {&pieces[0], &pieces[1], &pieces[2], &pieces[3]});
    const std::vector<const Ralvo::CiphertextBase<Ralvo::MLWE>*> sources{&pieces[0], &pieces[1], &pieces[2],
                                                                         &pieces[3]};
    Ralvo::CiphertextBase<Ralvo::RLWE> out(ring, false, true);
    const Ralvo::RingPacker packer;
    for (auto _ : state) packer.modPack(sources, keys().bundle, out);
}
BENCHMARK(BM_ModPackRank4);

} // namespace

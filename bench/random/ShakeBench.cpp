// SHAKE256 squeezing with alea (each Keccak kernel) and with OpenSSL's EVP, side by side.
#include "core/BenchSupport.hpp"

#include "random/keccak.hpp"

#include <zok/alea.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

namespace keccak = zok::detail::keccak;

// Both implementations absorb this same 64-byte seed, so their inputs are identical.
const std::vector<uint8_t> kSeed(64, 0x5A);

// Each iteration creates, fills and frees a fresh alea state. State setup and seed absorption are
// therefore timed with the squeeze, as the OpenSSL side re-initialises its digest every iteration.
void aleaShake256(benchmark::State& state, size_t length) {
    if (!zok::bench::selectLevel(state, 0)) return;
    std::vector<uint8_t> out(length);
    for (auto _ : state) {
        alea_state* alea = alea_init(kSeed.data(), ALEA_ALGORITHM_SHAKE256);
        alea_get_random_bytes(alea, out.data(), out.size());
        alea_free(alea);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
    zok::bench::restoreLevel();
}

void opensslShake256(benchmark::State& state, size_t length) {
    std::vector<uint8_t> out(length);
    // The EVP context is allocated once. DigestInit_ex resets it each iteration, and
    // DigestFinalXOF squeezes out.size() bytes.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr);
        EVP_DigestUpdate(ctx, kSeed.data(), kSeed.size());
        EVP_DigestFinalXOF(ctx, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

constexpr size_t kMiB = size_t{1} << 20;
// 136 bytes is the SHAKE256 rate, so the SeedToBlock runs squeeze a single block and mostly time
// setup and one permutation.
constexpr size_t kBlock = 136;

void BM_Shake256_1MiB_Alea(benchmark::State& state) { aleaShake256(state, kMiB); }
void BM_Shake256_1MiB_OpenSsl(benchmark::State& state) { opensslShake256(state, kMiB); }
void BM_Shake256_SeedToBlock_Alea(benchmark::State& state) { aleaShake256(state, kBlock); }
void BM_Shake256_SeedToBlock_OpenSsl(benchmark::State& state) { opensslShake256(state, kBlock); }

void BM_KeccakF1600(benchmark::State& state) {
    if (!zok::bench::selectLevel(state, 0)) return;
    // All 25 lanes of the 1600-bit state start at zero, and each iteration permutes the previous
    // output in place.
    uint64_t lanes[25] = {};
    for (auto _ : state) {
        keccak::f1600(lanes);
        benchmark::DoNotOptimize(lanes);
    }
    zok::bench::restoreLevel();
}

// Arg 0: portable kernel, 2: AVX-512 kernel (AVX2 runs the portable one).
BENCHMARK(BM_Shake256_1MiB_Alea)->Arg(0)->Arg(2);
// The OpenSSL rows take no argument, since no kernel level applies to them.
BENCHMARK(BM_Shake256_1MiB_OpenSsl);
BENCHMARK(BM_Shake256_SeedToBlock_Alea)->Arg(0)->Arg(2);
BENCHMARK(BM_Shake256_SeedToBlock_OpenSsl);
BENCHMARK(BM_KeccakF1600)->Arg(0)->Arg(2);

} // namespace

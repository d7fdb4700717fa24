/*
 * Times saving and loading of secret-key files, plain and sealed, and of evaluation-key files for
 * a FLAT context of dimension 4096, each against a file in a temporary directory. Every benchmark
 * builds its key or pack before timing, so only the file write or read is inside the loop. Bytes
 * processed are the iteration count times the size of the file at the end, since every iteration
 * rewrites or rereads that one path.
 */
#include "TempDir.hpp"

#include "api/KeyGeneratorFactory.hpp"

#include "core/ContextImpl.hpp"

#include <benchmark/benchmark.h>

using namespace zok;

namespace {

detail::Context flatContext(unsigned long dimension) {
    return detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, dimension, EvalMode::FLAT, std::nullopt);
}

detail::SecretKey generatedKey(bool sealed) {
    // Built on the first call and kept, so both secret-key benchmarks share one dimension-128
    // context and only key generation repeats per call.
    static const auto context = flatContext(128);
    auto sk = detail::makeKeyGenerator(context, std::vector<unsigned char>(64, 3))->genSecKey(std::nullopt);
    // BM_LoadSecKey builds the same seal info, with the same 32-byte key, to read the sealed file
    // back.
    if (sealed) sk->sealInfo.emplace(SealMode::AES_KEK, 0, 0, std::string(), std::vector<unsigned char>(32, 7));
    return sk;
}

// Plain (range 0) or sealed (range 1) secret-key files.
void BM_SaveSecKey(benchmark::State& state) {
    const bool sealed = state.range(0) != 0;
    const auto sk = generatedKey(sealed);
    TempDir dir;
    const std::string path = dir.file("SecKey.bin");
    // Each iteration overwrites the same file, so the timing covers repeated saves to one path.
    for (auto _ : state) sealed ? sk->saveSealedSecKey(path) : sk->saveSecKey(path);
    // The file size is read after the loop, from the file the last iteration wrote.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SaveSecKey)->ArgName("sealed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoadSecKey(benchmark::State& state) {
    const bool sealed = state.range(0) != 0;
    const auto sk = generatedKey(sealed);
    TempDir dir;
    const std::string path = dir.file("SecKey.bin");
    // Written once before timing, so the loop measures only makeSecKey reading and, when sealed,
    // unsealing the file.
    sealed ? sk->saveSealedSecKey(path) : sk->saveSecKey(path);
    std::optional<detail::SealInfo> info;
    if (sealed) info.emplace(SealMode::AES_KEK, 0, 0, std::string(), std::vector<unsigned char>(32, 7));
    for (auto _ : state) benchmark::DoNotOptimize(detail::makeSecKey(path, info));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadSecKey)->ArgName("sealed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Saving an evaluation key of pad rank 4096 (1 + 131072 * 4097 bytes, about 537 MB). The
// arrays' values do not matter for the write path, so the pack is only marked loaded.
void BM_SaveEvalKey(benchmark::State& state) {
    // range(0) is the dimension, so Arg(4096) gives the pad rank 4096 stream described above.
    detail::KeyPackData pack(flatContext(static_cast<unsigned long>(state.range(0))));
    pack.evalKeyLoaded = true;
    TempDir dir;
    const std::string path = dir.file("ZOKKeys.bin");
    for (auto _ : state) pack.saveEvalKeyFile(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
// Iterations are fixed at three because each save writes about 537 MB.
BENCHMARK(BM_SaveEvalKey)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadEvalKey(benchmark::State& state) {
    const auto context = flatContext(static_cast<unsigned long>(state.range(0)));
    detail::KeyPackData pack(context);
    pack.evalKeyLoaded = true;
    TempDir dir;
    const std::string path = dir.file("ZOKKeys.bin");
    // Saved once with the pack marked loaded; the loop then reloads the file into that same pack.
    pack.saveEvalKeyFile(path);
    for (auto _ : state) pack.loadEvalKeyFile(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadEvalKey)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Ring ciphertexts <-> matrices for the matrix mode's batch shape: 128 ring ciphertexts at
// level 1 into a 128-row matrix (two entries, two primes, 16 MiB of residues), against one
// memcpy of the same bytes.

#include <zok/hem/Converters.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr unsigned long kCount = 128;
// Two polynomials times two primes times 128 ciphertexts times 4096 residues; with an 8-byte
// unsigned long that is 2 * 2 * 128 * 4096 * 8 = 16 MiB.
constexpr std::size_t kBytes = 2 * 2 * kCount * 4096 * sizeof(unsigned long);

// Made during static initialisation and shared by ciphertexts() and matrix(), so both sides of
// every conversion use the same ring and prime list.
const Ralvo::Context ring = Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {});

std::vector<Ralvo::CiphertextBase<Ralvo::RLWE>> ciphertexts() {
    std::vector<Ralvo::CiphertextBase<Ralvo::RLWE>> out(kCount, Ralvo::CiphertextBase<Ralvo::RLWE>(ring, false, true));
    for (unsigned long c = 0; c < kCount; ++c)
        for (int poly = 0; poly < 2; ++poly)
            for (int prime = 0; prime < 2; ++prime)
                for (unsigned long j = 0; j < 4096; ++j) out[c].getPolyData(poly, prime)[j] = c * 4096 + j;
    return out;
}

hem::CTMatrix<unsigned long> matrix() {
    const hem::PTMatrixBuilder entry{hem::Device{}, Ralvo::getPrimeList(ring), 1, 25, kCount, 4096, 1};
    // The matrix takes two entries made from one builder.
    return hem::CTMatrix<unsigned long>({entry, entry});
}

void BM_ReferenceMemcpy(benchmark::State& state) {
    std::vector<char> src(kBytes, 1), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
    }
    // The same byte count is reported by every benchmark here, so their throughputs compare
    // directly with this copy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ReferenceMemcpy);

// The conversion is a template argument, so each layout gets its own instantiation, renamed with
// Name below.
template <void (*Convert)(const std::vector<Ralvo::CiphertextBase<Ralvo::RLWE>>&, hem::CTMatrix<unsigned long>&)>
void BM_ToMatrix(benchmark::State& state) {
    const auto cts = ciphertexts();
    // Inputs and output are built before the loop, so allocation is not timed and each iteration
    // overwrites the same matrix.
    auto mat = matrix();
    for (auto _ : state) {
        Convert(cts, mat);
        benchmark::DoNotOptimize(mat.data(0, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ToMatrix<hem::convertRowMajorRLWEsToRowMajorMatrices<unsigned long>>)->Name("BM_RingsToRowMajor");
BENCHMARK(BM_ToMatrix<hem::convertRowMajorRLWEsToColumnMajorMatrices<unsigned long>>)->Name("BM_RingsToColumnMajor");

template <void (*Convert)(const hem::CTMatrix<unsigned long>&, std::vector<Ralvo::CiphertextBase<Ralvo::RLWE>>&)>
void BM_FromMatrix(benchmark::State& state) {
    auto cts = ciphertexts();
    auto mat = matrix();
    // Filled once before timing, so the inverse conversions start from a matrix holding the
    // ciphertexts' residues rather than its initial contents.
    hem::convertRowMajorRLWEsToRowMajorMatrices(cts, mat);
    for (auto _ : state) {
        Convert(mat, cts);
        benchmark::DoNotOptimize(cts[0].getPolyData(0, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FromMatrix<hem::convertRowMajorMatricesToRowMajorRLWEs<unsigned long>>)->Name("BM_RowMajorToRings");
BENCHMARK(BM_FromMatrix<hem::convertColumnMajorMatricesToRowMajorRLWEs<unsigned long>>)->Name("BM_ColumnMajorToRings");

} // namespace

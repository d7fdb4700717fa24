// Save and load of a two-entry ciphertext matrix of 128 × 4096 residues per
// entry (8 MiB of elements), against a plain memcpy of the same bytes.

#include <zok/hem/CTMatrix.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <streambuf>
#include <vector>

namespace {

const hem::PTMatrixBuilder entry{hem::Device{}, {288230376151130113UL}, 0, 25, 128, 4096, 1};
constexpr std::size_t elementBytes = 2 * 128 * 4096 * sizeof(unsigned long);

hem::CTMatrix<unsigned long> makeMatrix() {
    hem::CTMatrix<unsigned long> m({entry, entry});
    for (unsigned long p = 0; p < 2; ++p)
        for (unsigned long k = 0; k < m.data(p)->array()[0].size(); ++k) m.data(p, 0)[k] = k * 31 + p;
    return m;
}

// Output into memory reserved up front, so that only the writer is measured.
class FixedOutput : public std::streambuf {
public:
    explicit FixedOutput(std::size_t capacity) : storage_(capacity) { rewind(); }
    void rewind() { setp(storage_.data(), storage_.data() + storage_.size()); }

private:
    std::vector<char> storage_;
};

void BM_Memcpy(benchmark::State& state) {
    std::vector<char> src(elementBytes, 1), dst(elementBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), elementBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * elementBytes));
}
BENCHMARK(BM_Memcpy);

void BM_CTMatrixSave(benchmark::State& state) {
    const auto m = makeMatrix();
    FixedOutput buffer(elementBytes + 4096);
    std::ostream out(&buffer);
    for (auto _ : state) {
        buffer.rewind();
        m.save(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * elementBytes));
}
BENCHMARK(BM_CTMatrixSave);

// Argument 0: reading into a matrix of the same shape, which reuses its arrays.
// Argument 1: reading into a new matrix, as a received query does; includes the
// allocation.
void BM_CTMatrixLoad(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    std::ostringstream out;
    makeMatrix().save(out);
    std::istringstream in(out.str());
    auto reused = makeMatrix();
    for (auto _ : state) {
        in.seekg(0);
        hem::CTMatrix<unsigned long> created;
        auto& m = fresh ? created : reused;
        m.load(in);
        benchmark::DoNotOptimize(m.data(1, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * elementBytes));
}
BENCHMARK(BM_CTMatrixLoad)->Arg(0)->Arg(1);

} // namespace

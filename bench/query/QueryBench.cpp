// Throughput of the query and result byte formats against a plain memcpy of
// the same number of bytes.
#include "query/QueryImpl.hpp"
#include "io/RecordIO.hpp"
#include "query/SearchResultImpl.hpp"
#include "query/SingleBlock.hpp"
#include "query/Matrix.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <istream>
#include <ostream>

using namespace zok;
using namespace zok::detail;

namespace {

// A block-mode query of 64 level-1 ciphertext blocks (8 MiB of coefficients).
struct QueryCodec {
    // Fills each block's two polynomials at both primes with the constant i + poly + prime. For
    // example, block 3's polynomial 1 at prime 1 holds 5.
    static Query make() {
        Query q;
        for (int i = 0; i < 64; ++i) {
            auto block = std::make_shared<SingleBlock<DataType::CIPHER>>(1);
            block->degree = kDegree;
            for (int poly : {0, 1})
                for (int prime : {0, 1}) block->getPoly(poly, prime).fill(static_cast<unsigned long>(i + poly + prime));
            q.blocks.push_back(block);
        }
        return q;
    }
    // Both codec structs offer the same make, write and read that the templated benchmarks below
    // call.
    static void write(const Query& q, std::ostream& os) { utils::serializeQueryTo(q, os); }
    static Query read(std::istream& is) { return utils::deserializeQueryFrom(is); }
};

// A result of 256 level-0 ring ciphertexts (16 MiB of coefficients).
struct ResultCodec {
    // Two coefficient vectors of 256 * kDegree entries, filled with 3 and 5. itemCount is set to
    // that same coefficient count.
    static SearchResult make() {
        const std::size_t n = 256 * kDegree;
        auto m = std::make_shared<Matrix<DataType::CIPHER>>(CoeffVector(n, 3), CoeffVector(n, 5));
        m->itemCount = n;
        m->degree = kDegree;
        SearchResult r;
        r.payload = std::make_shared<IPSearchResult>(IPSearchResult{m});
        return r;
    }
    static void write(const SearchResult& r, std::ostream& os) { utils::serializeResultTo(r, os); }
    static SearchResult read(std::istream& is) { return utils::deserializeResultFrom(is); }
};

// Writes one made value through recordio::appendTo, with second argument 0, into a fresh vector.
// Every benchmark below reads these bytes or takes its size from them.
template <typename Codec>
std::vector<unsigned char> encoded() {
    const auto value = Codec::make();
    std::vector<unsigned char> out;
    recordio::appendTo(out, 0, [&](std::ostream& os) { Codec::write(value, os); });
    return out;
}

template <typename Codec>
void BM_Serialize(benchmark::State& state) {
    const auto value = Codec::make();
    // Encoding once up front gives out its capacity for the timed writes, and its size becomes the
    // byte count reported per iteration.
    std::vector<unsigned char> out = encoded<Codec>();
    const std::size_t size = out.size();
    for (auto _ : state) {
        out.clear(); // keeps the capacity: measures encoding, not allocation
        // Each iteration wraps out in a fresh append buffer and stream, so no stream state carries
        // over between writes.
        recordio::VectorAppendBuf buf(out);
        std::ostream os(&buf);
        Codec::write(value, os);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is iterations times the size of the encoding made before the loop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

template <typename Codec>
void BM_Deserialize(benchmark::State& state) {
    const std::vector<unsigned char> bytes = encoded<Codec>();
    for (auto _ : state) {
        // The bytes are built once, and each iteration reads them through a view over the same
        // vector, so no input copy is timed.
        recordio::ByteViewBuf buf(bytes.data(), bytes.size());
        std::istream is(&buf);
        // DoNotOptimize on the decoded value keeps the read from being dropped.
        benchmark::DoNotOptimize(Codec::read(is));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Copying the same number of bytes: the bound both directions aim at.
template <typename Codec>
void BM_Memcpy(benchmark::State& state) {
    // Both buffers have the length of the encoded record, so the copy moves the same byte count
    // the codec benchmarks report.
    const std::vector<unsigned char> src = encoded<Codec>();
    std::vector<unsigned char> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // ClobberMemory makes the copied bytes count as observed, so the memcpy is neither elided
        // nor hoisted out of the loop.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

} // namespace

// Each codec gets its serialize, deserialize and memcpy rows in milliseconds, so the three rows of
// one codec compare directly.
BENCHMARK_TEMPLATE(BM_Serialize, QueryCodec)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Deserialize, QueryCodec)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Memcpy, QueryCodec)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Serialize, ResultCodec)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Deserialize, ResultCodec)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Memcpy, ResultCodec)->Unit(benchmark::kMillisecond);

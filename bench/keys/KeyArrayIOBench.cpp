// Evaluation-key streams of pad rank 4096 (1 + 4096 * 4 * 8 + 4096 * 4096 * 4 * 8 bytes, about
// 537 MB), written and read by the key pack, side by side with the reader the key pack used
// before (the reference below). Sinks and sources:
//   Null   - a stream buffer that drops every byte: serialisation alone;
//   Memory - bytes appended to / read in place from a vector;
//   File   - the key pack's atomic file save (fsync included) and its file load;
//   PlainFile - the same bytes through a plain std::ofstream (page cache, no fsync);
//   Copy   - one memcpy of the stream's bytes: what the machine's memory allows.
#include "TempDir.hpp"

#include "io/RecordIO.hpp"
#include "keys/KeyPackData.hpp"

#include "core/ContextImpl.hpp"
#include "bridge/DebUtils.hpp"

#include <zok/Error.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace zok;

namespace {

constexpr unsigned long kPadRank = 4096;
constexpr const char* kTruncated = "Evaluation key stream is shorter than its arrays";

detail::Context flatContext() {
    return detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, kPadRank, EvalMode::FLAT, std::nullopt);
}

// A pack whose arrays are marked loaded; their values do not matter for I/O.
detail::KeyPackData& loadedPack() {
    static detail::KeyPackData pack = [] {
        detail::KeyPackData p(flatContext());
        p.evalKeyLoaded = true;
        return p;
    }();
    return pack;
}

const std::vector<unsigned char>& evalKeyBytes() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out;
        detail::recordio::appendTo(out, 0, [](std::ostream& os) { loadedPack().getEvalKeyBuffer(os); });
        return out;
    }();
    return bytes;
}

class NullBuf final : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
};

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(evalKeyBytes().size()));
}

// The previous reader of the mod-pack rows: 1 MiB chunks read one by one, then copied into
// the key's vectors.
namespace reference {

constexpr size_t kReadChunk = size_t(1) << 17;

void readExactly(std::istream& in, void* dst, size_t bytes) {
    if (!in.read(static_cast<char*>(dst), static_cast<std::streamsize>(bytes))) throw KeyNotLoadedError(kTruncated);
}

struct VariadicKeyRows {
    size_t count = 0;
    std::array<std::vector<std::unique_ptr<unsigned long[]>>, 4> chunks;
};

VariadicKeyRows readVariadicKey(std::istream& in, size_t count) {
    VariadicKeyRows read;
    read.count = count;
    for (auto& chunks : read.chunks)
        for (size_t done = 0; done < count; done += kReadChunk) {
            chunks.push_back(std::make_unique_for_overwrite<unsigned long[]>(kReadChunk));
            readExactly(in, chunks.back().get(), std::min(kReadChunk, count - done) * sizeof(unsigned long));
        }
    return read;
}

void storeVariadicKey(const VariadicKeyRows& read, detail::VariadicKeyType& key) {
    key.setSize(static_cast<int>(read.count));
    for (size_t i = 0; i < detail::kKeyStreamOrder.size(); ++i) {
        const auto& [poly, prime] = detail::kKeyStreamOrder[i];
        unsigned long* target = key.getPolyData(poly, prime);
        for (size_t c = 0, done = 0; done < read.count; ++c, done += kReadChunk)
            std::copy_n(read.chunks[i][c].get(), std::min(kReadChunk, read.count - done), target + done);
    }
}

// The key pack's evaluation-key load as it was: flag, relinearisation key, mod-pack rows.
void loadEvalKey(std::istream& in, detail::KeyPackData& pack) {
    char flag;
    readExactly(in, &flag, 1);
    const auto relin = detail::readFixedKey(in, kTruncated);
    const VariadicKeyRows rows = readVariadicKey(in, size_t(kPadRank) * detail::kDegree);
    detail::storeFixedKey(*relin, pack.relinKey);
    detail::utils::syncFixedKeyToDebSwkKey(pack.context, pack.relinKey, pack.debRelinKey);
    storeVariadicKey(rows, pack.modPackKey);
    detail::utils::syncVarKeyToDebSwkKey(pack.context, pack.modPackKey, pack.debModPackKey);
}

} // namespace reference

void BM_WriteEvalKey_Null(benchmark::State& state) {
    evalKeyBytes();
    NullBuf buf;
    std::ostream out(&buf);
    for (auto _ : state) loadedPack().getEvalKeyBuffer(out);
    setBytes(state);
}
BENCHMARK(BM_WriteEvalKey_Null)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteEvalKey_Memory(benchmark::State& state) {
    std::vector<unsigned char> out(evalKeyBytes().size()); // pages touched before timing
    for (auto _ : state) {
        out.clear();
        detail::recordio::appendTo(out, 0, [](std::ostream& os) { loadedPack().getEvalKeyBuffer(os); });
    }
    setBytes(state);
}
BENCHMARK(BM_WriteEvalKey_Memory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteEvalKey_File(benchmark::State& state) {
    evalKeyBytes();
    TempDir dir;
    const std::string path = dir.file("ZOKKeys.bin");
    for (auto _ : state) loadedPack().saveEvalKeyFile(path);
    setBytes(state);
}
BENCHMARK(BM_WriteEvalKey_File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteEvalKey_PlainFile(benchmark::State& state) {
    evalKeyBytes();
    TempDir dir;
    const std::string path = dir.file("ZOKKeys.bin");
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        loadedPack().getEvalKeyBuffer(out);
    }
    setBytes(state);
}
BENCHMARK(BM_WriteEvalKey_PlainFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Copy(benchmark::State& state) {
    const auto& bytes = evalKeyBytes();
    std::vector<unsigned char> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Range 0: the reference reader; 1: the key pack's reader.
void BM_ReadEvalKey_Memory(benchmark::State& state) {
    const auto& bytes = evalKeyBytes();
    detail::KeyPackData pack(flatContext());
    for (auto _ : state) {
        detail::recordio::readFrom(bytes, [&](std::istream& in) {
            state.range(0) == 0 ? reference::loadEvalKey(in, pack) : pack.loadEvalKeyBuffer(in);
        });
    }
    setBytes(state);
}
BENCHMARK(BM_ReadEvalKey_Memory)
    ->ArgName("new")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_ReadEvalKey_File(benchmark::State& state) {
    TempDir dir;
    const std::string path = dir.file("ZOKKeys.bin");
    loadedPack().saveEvalKeyFile(path);
    detail::KeyPackData pack(flatContext());
    for (auto _ : state) {
        if (state.range(0) == 0) {
            std::ifstream in(path, std::ios::binary);
            reference::loadEvalKey(in, pack);
        } else {
            pack.loadEvalKeyFile(path);
        }
    }
    setBytes(state);
}
BENCHMARK(BM_ReadEvalKey_File)
    ->ArgName("new")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

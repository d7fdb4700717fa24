#include "TempDir.hpp"

#include "api/KeyGeneratorFactory.hpp"
#include "keys/MultiKeyGeneratorImpl.hpp"

#include "core/ContextImpl.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <time.h>
#include <string>

using namespace zok;

namespace {

std::vector<detail::Context> flatFamily() {
    std::vector<detail::Context> contexts;
    for (unsigned long dim = 32; dim <= 4096; dim *= 2)
        contexts.push_back(
            detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, EvalMode::FLAT, std::nullopt));
    return contexts;
}

// Peak resident memory since the last reset, from /proc/self/status (VmHWM, kB).
double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

uint64_t bytesUnder(const std::filesystem::path& dir) {
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

// Evaluation-key stream of the largest pack (pad rank 4096): the memory one pack needs.
constexpr double kLargestPackMB = (1.0 + 131072.0 * 4097.0) / (1024.0 * 1024.0);

struct Seconds {
    double wall = 0;
    double cpu = 0; // this thread's: robust against other load on the machine
    Seconds& operator+=(const Seconds& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <typename Work>
Seconds secondsOf(Work&& work) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
            threadCpuSeconds() - cpuStart};
}

// The FLAT directory of the eight dimensions 32 ... 4096, about a gigabyte of evaluation keys.
// Reference, in the same iteration: the same keys generated pack by pack and dropped, nothing
// written. Iteration time is the directory's wall time; write_GBps_cpu is what the directory
// writes over the CPU time it takes beyond the reference (disk waits not included); peak
// memory is taken over each phase on its own.
void BM_FlatKeyDirectory(benchmark::State& state) {
    const auto contexts = flatFamily();
    const detail::SealInfo none(SealMode::NONE, 0, 0, {}, {});
    Seconds reference, directory;
    double written = 0, peak = 0, referencePeak = 0;
    for (auto _ : state) {
        resetPeakResident();
        reference += secondsOf([&] {
            const auto sk =
                detail::makeKeyGenerator(contexts[0], std::vector<unsigned char>(64, 1))->genSecKey(std::nullopt);
            for (const auto& context : contexts)
                detail::makeKeyGenerator(context, std::vector<unsigned char>(64, 2))->genPubKeys(sk);
        });
        referencePeak = std::max(referencePeak, peakResidentMB());
        TempDir dir;
        resetPeakResident();
        const Seconds seconds = secondsOf([&] {
            detail::MultiKeyGenerator(contexts, dir.path(), none, std::vector<unsigned char>(64, 1)).generate_keys();
        });
        peak = std::max(peak, peakResidentMB());
        state.SetIterationTime(seconds.wall);
        directory += seconds;
        written += double(bytesUnder(dir.path()));
    }
    state.SetBytesProcessed(int64_t(written));
    state.counters["bytes_written"] = written / double(state.iterations());
    state.counters["directory_per_reference"] = directory.wall / reference.wall;
    state.counters["directory_per_reference_cpu"] = directory.cpu / reference.cpu;
    state.counters["write_GBps_cpu"] = written / (directory.cpu - reference.cpu) / 1e9;
    state.counters["peak_MB"] = peak;
    state.counters["peak_per_largest_pack"] = peak / kLargestPackMB;
    state.counters["peak_per_reference"] = peak / referencePeak;
}
BENCHMARK(BM_FlatKeyDirectory)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

} // namespace

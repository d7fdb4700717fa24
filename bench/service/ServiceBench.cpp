// The search service against the evaluator alone on the same FLAT query: the request
// handler (framing and copies) and the whole HTTP round trip on loopback, with 1 and 2
// server threads and as many client threads. Arguments: item count (dimension 128),
// server threads. The counters of BM_ServiceHandler give the prepared database's memory
// (resident growth while the service is built) against the vectors' float32 size.
#include "HttpServer.hpp"
#include "ServiceClient.hpp"
#include "SearchService.hpp"

#include <zok/zok.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

using namespace zok;

namespace {

constexpr uint64_t kDimension = 128;
constexpr float kQueryScale = 8589934592.0f; // 2^33, items at 2^23

// CPU time of the whole process (every thread, the in-process server's too), in ms.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Process CPU per query over the timed loop (thread 0 reports for all threads): on a shared
// machine it compares the paths where wall time cannot.
template <typename Loop>
void withProcessCpu(benchmark::State& state, Loop&& loop) {
    const double start = processCpuMs();
    loop();
    if (state.thread_index() == 0)
        state.counters["process_cpu_ms"] =
            (processCpuMs() - start) / double(state.iterations() * uint64_t(state.threads()));
    state.SetItemsProcessed(state.iterations());
}

double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE));
}

std::vector<float> unitVectors(uint64_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal;
    std::vector<float> values(count * kDimension);
    for (uint64_t i = 0; i < count; ++i) {
        float norm = 0;
        for (uint64_t k = 0; k < kDimension; ++k)
            norm += (values[i * kDimension + k] = normal(rng)) * values[i * kDimension + k];
        for (uint64_t k = 0; k < kDimension; ++k) values[i * kDimension + k] /= std::sqrt(norm);
    }
    return values;
}

struct Setup {
    std::unique_ptr<service::SearchService> service;
    std::string query; // one serialized query record
    double floatBytes = 0, preparedBytes = 0;
};

const Setup& setup(uint64_t items) {
    static std::mutex mutex;
    static std::map<uint64_t, Setup> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto [it, fresh] = made.try_emplace(items);
    Setup& s = it->second;
    if (!fresh) return s;
    const Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, kDimension, EvalMode::FLAT);
    KeyPack pack = makeKeyPack(context);
    KeyGenerator generator = makeKeyGenerator(context, pack);
    SecretKey secret = generator.genSecKey();
    generator.genPubKeys(secret);
    std::stringstream evalKeys;
    pack.saveEvalKey(evalKeys);

    const std::vector<float> values = unitVectors(items, 1);
    const eval::Database database = eval::Database::fromValues(values.data(), items, kDimension);
    const double before = residentBytes();
    s.service = std::make_unique<service::SearchService>(
        service::ServiceSettings{ParameterPreset::IP0, EvalMode::FLAT, 23, "bench", 0}, database, &evalKeys);
    s.preparedBytes = residentBytes() - before;
    s.floatBytes = double(items * kDimension * sizeof(float));

    const std::vector<float> vector = unitVectors(1, 2);
    const Query query = makeEncryptor(context).encrypt(vector, pack, EncodeType::QUERY, 0, kQueryScale);
    std::ostringstream out;
    Query::serializeTo(query, out);
    s.query = out.str();
    return s;
}

// The evaluator alone: one query record in, one result record out.
void BM_Evaluator(benchmark::State& state) {
    const Setup& s = setup(uint64_t(state.range(0)));
    withProcessCpu(state, [&] {
        for (auto _ : state) {
            std::istringstream in(s.query);
            std::ostringstream out;
            s.service->evaluator().search(in, out);
            benchmark::DoNotOptimize(out.str().size());
        }
    });
}

// The request handler: body bytes in, status and body out.
void BM_ServiceHandler(benchmark::State& state) {
    const Setup& s = setup(uint64_t(state.range(0)));
    withProcessCpu(state, [&] {
        for (auto _ : state) {
            const service::Reply reply = s.service->search(s.query);
            if (reply.status != 200) state.SkipWithError(reply.body.c_str());
            benchmark::DoNotOptimize(reply.body.size());
        }
    });
    state.counters["prepared_MB"] = s.preparedBytes / 1e6;
    state.counters["float32_MB"] = s.floatBytes / 1e6;
}

// A server per (items, threads) on an ephemeral loopback port, serving until the process
// ends (never destroyed, so its thread never outlives it).
int serverPort(uint64_t items, int threads) {
    static std::mutex mutex;
    static std::map<std::pair<uint64_t, int>, int> ports;
    const Setup& s = setup(items);
    std::lock_guard<std::mutex> lock(mutex);
    int& port = ports[{items, threads}];
    if (port == 0) {
        service::HttpOptions options;
        options.port = 0;
        options.threads = threads;
        auto* server = new service::HttpServer(*s.service, options);
        port = server->bind();
        std::thread([server] { server->run(); }).detach();
    }
    return port;
}

// POST /v1/search through HTTP on loopback; each benchmark thread is one client with its
// own keep-alive connection.
void BM_Http(benchmark::State& state) {
    const Setup& s = setup(uint64_t(state.range(0)));
    const int port = serverPort(uint64_t(state.range(0)), int(state.range(1)));
    service::ServiceClient client("http://127.0.0.1:" + std::to_string(port), 600);
    const std::size_t limit = service::answerLimit(client.info(), 1);
    withProcessCpu(state, [&] {
        for (auto _ : state) benchmark::DoNotOptimize(client.search(s.query, limit).size());
    });
}

} // namespace

BENCHMARK(BM_Evaluator)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceHandler)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Http)
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->ThreadRange(1, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Encrypted nearest-neighbour search on real vectors, end to end: the client
// library (keys, encryption, decryption) and the reference evaluator (server)
// in the FLAT and BLOCKED modes against a plaintext database.
//
//   zok_demo <database.idx3> <queries.idx3> [query-count] [work-dir]
//
// Images (uncompressed IDX3, e.g. Fashion-MNIST) are flattened and scaled to
// unit length. Every database image is scored against each query under
// encryption; the decrypted top 10 is compared with the exact plaintext top 10.
// Exits with status 1 unless recall@10 is 1.0 in every mode.
#include "IdxImages.hpp"
#include "TopK.hpp"

#include <zok/eval/Evaluator.hpp>
#include <zok/zok.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace zok;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kTop = 10;
// Scores carry the query's scale times the items'. The score error has two
// parts: the query's encryption noise over the query's scale (times the norm
// of all items sharing a plaintext), and the items' rounding over theirs
// (which adds up across the many equal pixels of an image). 2^33 x 2^23 =
// 2^56 keeps both near 10^-6 and scores of unit vectors (at most 1, also in
// every partial sum) below Q / 2 = 2^57; the library's default 2^25 x 2^25
// leaves errors large enough to swap near-ties of the top 10.
constexpr float kQueryScale = 8589934592.0f; // 2^33
constexpr float kItemScale = 8388608.0f;     // 2^23

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* modeName(EvalMode mode) { return mode == EvalMode::FLAT ? "FLAT" : "BLOCKED"; }

// Milliseconds spent per step, summed over the queries.
struct StepTimes {
    double encrypt = 0, serialize = 0, evaluate = 0, decrypt = 0, topk = 0;
};

struct ModeReport {
    double recall = 0;   // mean recall@10 over the queries
    double maxError = 0; // largest |decrypted - exact| over every score
};

// Exact inner products of one query with every database image.
std::vector<double> exactScores(const IdxImages& db, const float* query) {
    std::vector<double> out(db.count);
    for (uint32_t i = 0; i < db.count; ++i) {
        const float* item = db.image(i);
        double s = 0;
        for (uint32_t k = 0; k < db.pixels; ++k) s += double(item[k]) * double(query[k]);
        out[i] = s;
    }
    return out;
}

ModeReport runMode(EvalMode mode, const eval::Database& database, const IdxImages& db, const IdxImages& queries,
                   const fs::path& workDir) {
    const Context ctx = makeContext(ParameterPreset::IP0, DeviceType::CPU, db.pixels, mode);
    std::printf("\n== %s, dimension %u (pad rank %.0f: %.0f items per plaintext, 4096 per result ciphertext)\n",
                modeName(mode), ctx.getShowDim(), ctx.getPadRank(), 4096 / ctx.getPadRank());

    // Client: keys; the evaluation keys go to the server as a file.
    auto start = Clock::now();
    KeyPack pack = makeKeyPack(ctx);
    KeyGenerator generator = makeKeyGenerator(ctx, pack);
    SecretKey secret = generator.genSecKey();
    generator.genPubKeys(secret);
    const fs::path keyDir = workDir / modeName(mode);
    fs::create_directories(keyDir);
    pack.saveEncKey((keyDir / "EncKey.bin").string());
    pack.saveEvalKey((keyDir / "ZOKKeys.bin").string());
    std::printf("  client keys: %.0f ms; ZOKKeys.bin %ju bytes\n", msSince(start),
                std::uintmax_t(fs::file_size(keyDir / "ZOKKeys.bin")));
    Encryptor encryptor = makeEncryptor(ctx);
    Decryptor decryptor = makeDecryptor(ctx);

    // Server: the plaintext database encoded once for this context.
    start = Clock::now();
    const eval::Evaluator evaluator(ParameterPreset::IP0, mode, database, (keyDir / "ZOKKeys.bin").string(),
                                    kItemScale);
    std::printf("  server: %ju items prepared in %.0f ms\n", std::uintmax_t(evaluator.itemCount()), msSince(start));

    StepTimes t;
    ModeReport report;
    size_t queryBytes = 0, responseBytes = 0;
    for (uint32_t q = 0; q < queries.count; ++q) {
        const std::vector<float> vector(queries.image(q), queries.image(q) + queries.pixels);
        start = Clock::now();
        const Query query = encryptor.encrypt(vector, pack, EncodeType::QUERY, 0, kQueryScale);
        t.encrypt += msSince(start);

        start = Clock::now();
        std::stringstream request;
        Query::serializeTo(query, request);
        t.serialize += msSince(start);
        queryBytes = request.str().size();

        start = Clock::now();
        std::stringstream response;
        evaluator.search(request, response);
        t.evaluate += msSince(start);
        responseBytes = response.str().size();

        start = Clock::now();
        const SearchResult result = SearchResult::deserializeFrom(response);
        Message scores = decryptor.decrypt(result, secret, true, double(kQueryScale) * kItemScale);
        t.decrypt += msSince(start);

        start = Clock::now();
        const auto found = topK(scores.data(), result.getItemCount(), kTop);
        t.topk += msSince(start);

        const auto exact = exactScores(db, queries.image(q));
        report.recall += recallAtK(found, exact, kTop);
        for (uint32_t i = 0; i < db.count; ++i)
            report.maxError = std::max(report.maxError, std::fabs(double(scores[i]) - exact[i]));
    }
    const double n = queries.count;
    report.recall /= n;
    std::printf("  per query: encrypt %.2f ms, serialize %.2f ms, evaluate %.1f ms, decrypt %.2f ms, top-k %.2f ms\n",
                t.encrypt / n, t.serialize / n, t.evaluate / n, t.decrypt / n, t.topk / n);
    std::printf("  query %zu bytes, response %zu bytes\n", queryBytes, responseBytes);
    std::printf("  recall@10 %.4f over %u queries; largest score error %.3g\n", report.recall, queries.count,
                report.maxError);
    return report;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <database.idx3> <queries.idx3> [query-count] [work-dir]\n", argv[0]);
        return 2;
    }
    const uint32_t queryCount = argc > 3 ? static_cast<uint32_t>(std::stoul(argv[3])) : 100;
    const fs::path workDir = argc > 4 ? argv[4] : "zok-demo";
    try {
        const IdxImages db = readIdxImages(argv[1], UINT32_MAX);
        const IdxImages queries = readIdxImages(argv[2], queryCount);
        if (queries.pixels != db.pixels) throw std::runtime_error("queries and database differ in dimension");
        std::printf("libZOK demo: %u database images and %u queries of %u pixels, each scaled to unit length\n",
                    db.count, queries.count, db.pixels);
        std::printf("queries encrypted at scale 2^33, items encoded at 2^23: scores at 2^56\n");

        // The server keeps its plaintext vectors in a database file, memory-mapped.
        fs::create_directories(workDir);
        const std::string dbPath = (workDir / "database.zvdb").string();
        eval::Database::fromValues(db.values.data(), db.count, db.pixels).save(dbPath);
        const eval::Database database = eval::Database::open(dbPath);
        std::printf("database file %s: %ju bytes\n", dbPath.c_str(), std::uintmax_t(fs::file_size(dbPath)));

        bool perfect = true;
        for (EvalMode mode : {EvalMode::FLAT, EvalMode::BLOCKED})
            perfect = runMode(mode, database, db, queries, workDir).recall == 1.0 && perfect;

        std::printf("\n== Errors are exceptions with a class name\n");
        try {
            makeContext(ParameterPreset::IP0, DeviceType::GPU, 128, EvalMode::FLAT);
        } catch (const zokError& e) {
            std::printf("  %s\n", e.what());
        }
        if (!perfect) {
            std::printf("\nrecall@10 is below 1.0\n");
            return 1;
        }
        std::printf("\nrecall@10 = 1.0 in every mode\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

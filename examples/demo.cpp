// Encrypted nearest-neighbour search on real vectors, end to end: the client
// library (keys, encryption, decryption) and the reference evaluator (server)
// in the FLAT and BLOCKED modes against a plaintext database, in BLOCKED
// against the database encrypted by the client, and in the matrix mode (MM).
//
//   zok_demo <database.idx3> <queries.idx3> [query-count] [work-dir]
//
// Images (uncompressed IDX3, e.g. Fashion-MNIST) are flattened and scaled to
// unit length. Every database image is scored against each query under
// encryption; the decrypted top 10 is compared with the exact plaintext top 10.
// Exits with status 1 unless recall@10 is 1.0 in every mode.
//
// The client keeps its keys in a key directory per mode (work-dir/keys-<mode>),
// made on the first run and used as they are afterwards: SecKey.bin for
// decryption, EncKey.bin for encryption and, for the server, EvalKey.bin. Key
// directories are made for power-of-two dimensions, so in FLAT and BLOCKED the
// images are padded with zeros to the next one (784 -> 1024), which leaves
// every inner product as it is.
#include "IdxImages.hpp"
#include "TopK.hpp"

#include <zok/eval/EvaluationKeys.hpp>
#include <zok/eval/Evaluator.hpp>
#include <zok/zok.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

const char* modeName(EvalMode mode) {
    return mode == EvalMode::FLAT ? "FLAT" : mode == EvalMode::MM ? "MM" : "BLOCKED";
}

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

// Ranks one query's decrypted scores (one per database image) and adds its
// recall@10 and score errors to the report.
void rank(const float* scores, const IdxImages& db, const float* query, StepTimes& t, ModeReport& report) {
    const auto start = Clock::now();
    const auto found = topK(scores, db.count, kTop);
    t.topk += msSince(start);
    const auto exact = exactScores(db, query);
    report.recall += recallAtK(found, exact, kTop);
    for (uint32_t i = 0; i < db.count; ++i)
        report.maxError = std::max(report.maxError, std::fabs(double(scores[i]) - exact[i]));
}

// Averages the recall over the queries and prints the report's last lines.
void finish(ModeReport& report, uint32_t queryCount) {
    report.recall /= queryCount;
    std::printf("  recall@10 %.4f over %u queries; largest score error %.3g\n", report.recall, queryCount,
                report.maxError);
}

// The client of one context, with the keys of its key directory.
struct Client {
    KeyPack pack;
    SecretKey secret;
    Encryptor encryptor;
    Decryptor decryptor;
    fs::path keyDir;
};

// Makes the key directory for `family` unless it already holds a secret key (a client
// keeps its keys), then loads the encryption and secret keys from it for `ctx`.
Client makeClient(const std::vector<Context>& family, const Context& ctx, const fs::path& keyDir) {
    SealInfo plain(SealMode::NONE);
    MultiKeyGenerator generator(family, keyDir.string(), plain);
    if (generator.checkFileExist()) {
        const auto start = Clock::now();
        generator.generate_keys();
        std::printf("  client keys: key directory %s made in %.0f ms", keyDir.filename().c_str(), msSince(start));
        if (fs::exists(keyDir / "EvalKey.bin"))
            std::printf("; EvalKey.bin %ju bytes", std::uintmax_t(fs::file_size(keyDir / "EvalKey.bin")));
        std::printf("\n");
    } else {
        std::printf("  client keys: key directory %s as made before\n", keyDir.filename().c_str());
    }
    KeyPack pack = makeKeyPack(ctx);
    pack.loadEncKey((keyDir / "EncKey.bin").string());
    return Client{pack, makeSecKey((keyDir / "SecKey.bin").string()), makeEncryptor(ctx), makeDecryptor(ctx), keyDir};
}

// The server's evaluation keys for ctx: its pad rank's file in the directory's EvalKey.bin.
std::ifstream evaluationKeys(const Client& client, const Context& ctx) {
    return eval::openEvaluationKeys(client.keyDir.string(), static_cast<uint64_t>(ctx.getPadRank()));
}

// Every query encrypted (at level, queryScale), searched through the byte streams,
// decrypted at scoreScale and ranked.
ModeReport searchEach(const eval::Evaluator& evaluator, const Client& client, const IdxImages& db,
                      const IdxImages& queries, int level, float queryScale, double scoreScale) {
    StepTimes t;
    ModeReport report;
    size_t queryBytes = 0, responseBytes = 0;
    for (uint32_t q = 0; q < queries.count; ++q) {
        const std::vector<float> vector(queries.image(q), queries.image(q) + queries.pixels);
        auto start = Clock::now();
        const Query query = client.encryptor.encrypt(vector, client.pack, EncodeType::QUERY, level, queryScale);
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
        Message scores = client.decryptor.decrypt(result, client.secret, true, scoreScale);
        t.decrypt += msSince(start);
        if (result.getItemCount() != db.count) throw std::runtime_error("the result holds another item count");
        rank(scores.data(), db, queries.image(q), t, report);
    }
    const double n = queries.count;
    std::printf("  per query: encrypt %.2f ms, serialize %.2f ms, evaluate %.1f ms (%u threads), decrypt %.2f ms, "
                "top-k %.2f ms\n",
                t.encrypt / n, t.serialize / n, t.evaluate / n, evaluator.threads(), t.decrypt / n, t.topk / n);
    std::printf("  query %zu bytes, response %zu bytes\n", queryBytes, responseBytes);
    finish(report, queries.count);
    return report;
}

Context announce(EvalMode mode, const IdxImages& db, const char* what) {
    const Context ctx = makeContext(ParameterPreset::IP0, DeviceType::CPU, db.pixels, mode);
    std::printf("\n== %s, %s, dimension %u", modeName(mode), what, ctx.getShowDim());
    if (mode == EvalMode::MM)
        std::printf(" (a ciphertext per coordinate for up to 4096 queries, a result ciphertext per item)\n");
    else
        std::printf(" (pad rank %.0f: %.0f items per plaintext, 4096 per result ciphertext)\n", ctx.getPadRank(),
                    4096 / ctx.getPadRank());
    return ctx;
}

ModeReport runPlaintextDatabase(EvalMode mode, const eval::Database& database, const IdxImages& db,
                                const IdxImages& queries, const fs::path& workDir) {
    const Context ctx = announce(mode, db, "plaintext database");
    const Client client = makeClient({ctx}, ctx, workDir / (std::string("keys-") + modeName(mode)));

    // Server: the plaintext database encoded once for this context.
    const auto start = Clock::now();
    std::ifstream keys = evaluationKeys(client, ctx);
    const eval::Evaluator evaluator(ParameterPreset::IP0, mode, database, keys, kItemScale);
    std::printf("  server: %ju items prepared in %.0f ms\n", std::uintmax_t(evaluator.itemCount()), msSince(start));
    return searchEach(evaluator, client, db, queries, 0, kQueryScale, evaluator.scoreScale(kQueryScale, kItemScale));
}

// Items and queries encrypted at level 1 and 2^50: the server multiplies them
// mod Q P, divides by P and relinearises, so the scores carry 2^100 / P.
ModeReport runEncryptedDatabase(const IdxImages& db, const IdxImages& queries, const fs::path& workDir) {
    constexpr float kScale = 1125899906842624.0f; // 2^50
    const Context ctx = announce(EvalMode::BLOCKED, db, "encrypted database");
    const Client client = makeClient({ctx}, ctx, workDir / "keys-BLOCKED");

    // Client: the database encrypted by batch (ITEM, packed) and sent as bytes.
    auto start = Clock::now();
    std::vector<std::vector<float>> rows;
    for (uint32_t i = 0; i < db.count; ++i) rows.emplace_back(db.image(i), db.image(i) + db.pixels);
    std::stringstream items;
    Query::serializeVectorTo(client.encryptor.encrypt(rows, client.pack, EncodeType::ITEM, 1, kScale), items);
    std::printf("  client: database encrypted in %.0f ms, %zu bytes\n", msSince(start), items.str().size());

    start = Clock::now();
    std::ifstream keys = evaluationKeys(client, ctx);
    const eval::Evaluator evaluator(ParameterPreset::IP0, EvalMode::BLOCKED, db.pixels, items, keys);
    std::printf("  server: %ju encrypted items prepared in %.0f ms\n", std::uintmax_t(evaluator.itemCount()),
                msSince(start));
    return searchEach(evaluator, client, db, queries, 1, kScale, evaluator.scoreScale(kScale, kScale));
}

// The matrix mode: all queries in one encrypted matrix, one search for the whole
// batch against the first kMatrixItems database images (the result holds a ring
// ciphertext per item, so it grows with the database).
ModeReport runMatrixMode(const IdxImages& fullDb, const IdxImages& queries, const fs::path& workDir) {
    constexpr uint32_t kMatrixItems = 1000;
    IdxImages db = fullDb;
    db.count = std::min(db.count, kMatrixItems);
    db.values.resize(size_t(db.count) * db.pixels);
    const Context ctx = announce(EvalMode::MM, db, "plaintext database");
    std::printf("  the first %u database images; all %u queries in one matrix\n", db.count, queries.count);

    // The matrix mode's encryption key serves every dimension: the standard directory of the
    // eight dimensions (secret and encryption keys only) serves this one too, unpadded.
    const Client client =
        makeClient(makeMultiContext(ParameterPreset::IP0, DeviceType::CPU, EvalMode::MM), ctx, workDir / "keys-MM");
    const std::string encKeyPath = (client.keyDir / "EncKey.bin").string();
    const Encryptor encryptor = makeEncryptor(ctx, encKeyPath);
    const eval::Evaluator evaluator(ParameterPreset::IP0, EvalMode::MM,
                                    eval::Database::fromValues(db.values.data(), db.count, db.pixels), kItemScale);

    std::vector<std::vector<float>> batch;
    for (uint32_t q = 0; q < queries.count; ++q)
        batch.emplace_back(queries.image(q), queries.image(q) + queries.pixels);
    StepTimes t;
    auto start = Clock::now();
    const std::vector<Query> encrypted = encryptor.encrypt(batch, encKeyPath, EncodeType::QUERY, 0, kQueryScale);
    t.encrypt = msSince(start);
    start = Clock::now();
    std::stringstream request;
    Query::serializeTo(encrypted.front(), request);
    t.serialize = msSince(start);
    const size_t queryBytes = request.str().size();
    start = Clock::now();
    std::stringstream response;
    evaluator.search(request, response);
    t.evaluate = msSince(start);
    const size_t responseBytes = response.str().size();
    start = Clock::now();
    Message scores = client.decryptor.decrypt(SearchResult::deserializeFrom(response), client.secret, true, {});
    t.decrypt = msSince(start);
    if (scores.size() != size_t(db.count) * 4096) throw std::runtime_error("the result holds another item count");

    // Item r's score for query k at r * 4096 + k.
    ModeReport report;
    std::vector<float> column(db.count);
    for (uint32_t q = 0; q < queries.count; ++q) {
        for (uint32_t r = 0; r < db.count; ++r) column[r] = scores[size_t(r) * 4096 + q];
        rank(column.data(), db, queries.image(q), t, report);
    }
    const double n = queries.count;
    std::printf("  per query (the batch's times over %u): encrypt %.2f ms, serialize %.2f ms, evaluate %.1f ms, "
                "decrypt %.2f ms, top-k %.2f ms\n",
                queries.count, t.encrypt / n, t.serialize / n, t.evaluate / n, t.decrypt / n, t.topk / n);
    std::printf("  query matrix %zu bytes, response %zu bytes (for the whole batch)\n", queryBytes, responseBytes);
    finish(report, queries.count);
    return report;
}

// The images with zeros appended up to `width` values each.
IdxImages zeroPadded(const IdxImages& images, uint32_t width) {
    IdxImages padded;
    padded.count = images.count;
    padded.pixels = width;
    padded.values.assign(size_t(images.count) * width, 0.0f);
    for (uint32_t i = 0; i < images.count; ++i)
        std::copy(images.image(i), images.image(i) + images.pixels, padded.values.begin() + ptrdiff_t(i) * width);
    return padded;
}

// The smallest power of two from 32 that holds n values.
uint32_t keyDimension(uint32_t n) {
    uint32_t dim = 32;
    while (dim < n) dim *= 2;
    return dim;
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
        const uint32_t width = keyDimension(db.pixels);
        const IdxImages paddedDb = zeroPadded(db, width), paddedQueries = zeroPadded(queries, width);
        std::printf("libZOK demo: %u database images and %u queries of %u pixels, each scaled to unit length\n",
                    db.count, queries.count, db.pixels);
        std::printf("queries encrypted at scale 2^33, items encoded at 2^23: scores at 2^56\n");
        std::printf("FLAT and BLOCKED: images padded with zeros to %u values for the key directories\n", width);

        // The server keeps its plaintext vectors in a database file, memory-mapped.
        fs::create_directories(workDir);
        const std::string dbPath = (workDir / "database.zvdb").string();
        eval::Database::fromValues(paddedDb.values.data(), paddedDb.count, paddedDb.pixels).save(dbPath);
        const eval::Database database = eval::Database::open(dbPath);
        std::printf("database file %s: %ju bytes\n", dbPath.c_str(), std::uintmax_t(fs::file_size(dbPath)));

        bool perfect = true;
        for (EvalMode mode : {EvalMode::FLAT, EvalMode::BLOCKED})
            perfect = runPlaintextDatabase(mode, database, paddedDb, paddedQueries, workDir).recall == 1.0 && perfect;
        perfect = runEncryptedDatabase(paddedDb, paddedQueries, workDir).recall == 1.0 && perfect;
        perfect = runMatrixMode(db, queries, workDir).recall == 1.0 && perfect;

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

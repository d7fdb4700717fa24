/*
 * Decrypts a query file or a search-result file named on the command line, using the secret key of
 * a key directory. The file is examined first, and each record's description then pairs by index
 * with the object deserialized from the same stream in the same order. Queries come back as
 * vectors, and results come back as one row of item scores per query, each row checked against the
 * bound of its scale. Rows are written as CSV or .npy, or reduced to the top-K hits. Decryptors
 * builds one decryptor per recorded layout on demand and reuses it.
 */
#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "Progress.hpp"
#include "ScoreLimits.hpp"
#include "VectorOutput.hpp"
#include "inspect/FileKinds.hpp"

#include <zok/Context.hpp>
#include <zok/Decryptor.hpp>
#include <zok/Query.hpp>
#include <zok/SearchResult.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <utility>
#include <optional>

namespace zok::cli {

namespace {

struct DecryptOptions {
    std::string keys;
    KekSource kek;
    std::string input;
    // 0 writes every score; positiveCount refuses 0 on the command line, so 0 can only mean the
    // option was not given.
    std::size_t topK = 0;
    std::size_t batch = 0; // query vectors answered by matrix-form results, 0: every slot
    std::optional<int> scaleBits;
    // "-" is the CSV-on-stdout default.
    std::string output = "-";
};

// Decryptors per layout: results and queries carry their layout, not the key's.
class Decryptors {
public:
    explicit Decryptors(ParameterPreset preset) : preset_(preset) {}

    // A decryptor is built on the first request for a (dimension, mode) pair and reused
    // afterwards; the returned reference stays valid because std::map never moves its nodes on
    // insertion.
    const Decryptor& forLayout(std::uint64_t dimension, EvalMode mode) {
        auto found = byLayout_.find({dimension, mode});
        if (found == byLayout_.end()) {
            const Context context = makeContext(preset_, DeviceType::CPU, dimension, mode);
            found = byLayout_.emplace(std::make_pair(dimension, mode), makeDecryptor(context)).first;
        }
        return found->second;
    }

private:
    ParameterPreset preset_;
    std::map<std::pair<std::uint64_t, EvalMode>, Decryptor> byLayout_;
};

// Opened in binary mode because the records are serialized objects; failure to open becomes a
// CliError naming the path.
std::ifstream openRecords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CliError("cannot open " + path);
    return in;
}

// The vectors of a matrix-mode query: coordinate i of vector k at k x d + i.
std::vector<std::vector<float>> matrixVectors(const Message& values, const QueryRecord& record) {
    // The first matrix's row count is the vector dimension.
    const std::uint64_t dimension = record.matrix.front().rows;
    std::vector<std::vector<float>> vectors;
    // Stops at the recorded vector count or at the last full vector, whichever comes first: with
    // dimension 128, 4096 values and innerItemCount 40, it yields 32 vectors.
    for (std::uint64_t k = 0; k < record.innerItemCount && (k + 1) * dimension <= values.size(); ++k)
        vectors.emplace_back(values.data() + k * dimension, values.data() + (k + 1) * dimension);
    return vectors;
}

// Rejects records whose layout cannot make a context before any decryption. For a matrix query the
// row count is the dimension, so it must lie in 1 .. 4096. Any other query needs at least one
// block with a nonzero showDim.
void requireDecryptable(const QueryRecord& record, const std::string& path, std::size_t index) {
    const std::string which = path + " query " + std::to_string(index);
    if (record.matrixMode) {
        if (record.matrix.empty() || record.matrix.front().rows == 0 || record.matrix.front().rows > 4096)
            throw CliError(which + " holds no matrix rows of 1 .. 4096 values");
        return;
    }
    if (record.blocks.empty()) throw CliError(which + " holds no blocks");
    if (record.blocks.front().showDim == 0) throw CliError(which + " records no dimension");
}

std::vector<std::vector<float>> decryptQueries(const Examination& file, const std::string& path, const SecretKey& key,
                                               Decryptors& decryptors, std::optional<double> scale) {
    std::ifstream in = openRecords(path);
    // A single-query file holds one bare Query; a list holds a serialized vector of them.
    const std::vector<Query> queries = file.kind == FileKind::Query ? std::vector<Query>{Query::deserializeFrom(in)}
                                                                    : Query::deserializeVectorFrom(in);
    std::vector<std::vector<float>> vectors;
    Progress progress("decrypting queries", queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        // file.queries[i] describes queries[i]; both come from the same file in the same order.
        const QueryRecord& record = file.queries[i];
        requireDecryptable(record, path, i);
        if (record.matrixMode) {
            const Message values =
                decryptors.forLayout(record.matrix.front().rows, EvalMode::MM).decrypt(queries[i], key, scale);
            for (auto& vector : matrixVectors(values, record)) vectors.push_back(std::move(vector));
        } else if (holdsItems(record)) {
            const std::uint64_t dimension = record.blocks.front().showDim;
            const Message values = decryptors.forLayout(dimension, EvalMode::FLAT).decryptItems(queries[i], key, scale);
            for (std::size_t first = 0; first + dimension <= values.size(); first += dimension)
                vectors.emplace_back(values.data() + first, values.data() + first + dimension);
        } else {
            const std::uint64_t dimension = record.blocks.front().showDim;
            Message values = decryptors.forLayout(dimension, EvalMode::FLAT).decrypt(queries[i], key, scale);
            // A plain query keeps its first `dimension` slots as its one vector.
            vectors.emplace_back(values.data(), values.data() + dimension);
        }
        progress.update(i + 1);
    }
    return vectors;
}

// Matrix-form results record no dimension: any context of the preset decrypts them.
constexpr std::uint64_t kMatrixResultDimension = 32;
// Slots per matrix row, and so the stride between item rows in appendMatrixScores.
constexpr std::size_t kQuerySlots = 4096;

// A matrix-form result of the matrix-mode evaluator: one matrix whose row r holds item r's
// scores, query k of the batch at column k. One row of item scores per query.
void appendMatrixScores(const Message& values, std::size_t items, std::size_t queries,
                        std::vector<std::vector<float>>& scores) {
    // Counts only the item rows fully present in the decrypted values.
    items = std::min(items, values.size() / kQuerySlots);
    for (std::size_t k = 0; k < queries; ++k) {
        std::vector<float> row(items);
        // Item r's score for query k sits at r x 4096 + k, e.g. item 2, query 5 at 8197.
        for (std::size_t r = 0; r < items; ++r) row[r] = values.data()[r * kQuerySlots + k];
        scores.push_back(std::move(row));
    }
}

// --batch-size N must make as many encrypted matrices as the file holds matrix-form results.
void requireBatchFits(const Examination& file, const DecryptOptions& options) {
    // Without --batch-size every matrix-form result is taken to hold all 4096 queries, so there is
    // nothing to count.
    if (options.batch == 0) return;
    const auto matrices = static_cast<std::size_t>(
        std::count_if(file.results.begin(), file.results.end(), [](const ResultRecord& r) { return r.matrixForm; }));
    // Rounds up: --batch-size 4096 needs 1 matrix, and 5000 needs (4999 / 4096) + 1 = 2.
    const std::size_t expected = (options.batch - 1) / kQuerySlots + 1;
    if (matrices != expected)
        throw CliError("--batch-size " + std::to_string(options.batch) + " makes " + std::to_string(expected) +
                       " encrypted matrices, but " + options.input + " holds " + std::to_string(matrices) +
                       " matrix-form results");
}

// Scores are checked against the bound of their scale: --scale-bits, or a matrix-form result's
// own, or else twice the context's (defaultScoreBits).
std::vector<std::vector<float>> decryptResults(const Examination& file, const DecryptOptions& options,
                                               const SecretKey& key, Decryptors& decryptors,
                                               std::optional<double> scale, int defaultScoreBits) {
    const std::string& path = options.input;
    std::ifstream in = openRecords(path);
    // A result list starts with a 32-bit value ahead of the first result, which is skipped because
    // the loop is driven by file.results.
    if (file.kind == FileKind::ResultList) in.ignore(sizeof(std::uint32_t));
    std::vector<std::vector<float>> scores;
    requireBatchFits(file, options);
    // Queries of the batch not yet assigned to a matrix; it carries over from one matrix-form
    // result to the next.
    std::size_t batchLeft = options.batch;
    Progress progress("decrypting results", file.results.size());
    for (std::size_t i = 0; i < file.results.size(); ++i) {
        const ResultRecord& record = file.results[i];
        const std::string which = path + " result " + std::to_string(i);
        if (record.matrixForm) {
            // The shape is checked before deserializing, so a mismatched record stops the run with
            // its index in the message.
            if (record.matrices.size() != 1 || record.matrices.front().empty() ||
                record.matrices.front().front().rows != record.itemCount)
                throw CliError(which + " is not a matrix-mode search result (one matrix of a row per item)");
            const SearchResult result = SearchResult::deserializeFrom(in);
            const Message values = decryptors.forLayout(kMatrixResultDimension, EvalMode::MM).decrypt(result, key,
                                                                                                     true, scale);
            // With --batch-size 5000, the first matrix yields 4096 rows and the second min(904,
            // 4096) = 904.
            const std::size_t queries = options.batch == 0 ? kQuerySlots : std::min(batchLeft, kQuerySlots);
            const std::size_t first = scores.size();
            appendMatrixScores(values, record.itemCount, queries, scores);
            // A matrix-form result records its own scale bits; --scale-bits overrides them.
            const int bits = options.scaleBits.value_or(static_cast<int>(record.matrices.front().front().scaleBits));
            for (std::size_t k = first; k < scores.size(); ++k)
                checkScores(scores[k], bits, which + " query " + std::to_string(k - first));
            // The min keeps the count from wrapping below zero; with --batch-size absent it stays
            // 0 throughout.
            batchLeft -= std::min(batchLeft, queries);
            progress.update(i + 1);
            continue;
        }
        // The rank becomes the context dimension, so it is held to 1 .. 4096 first.
        if (record.rank == 0 || record.rank > 4096)
            throw CliError(which + " records rank " + std::to_string(record.rank) + ", not 1 .. 4096");
        const SearchResult result = SearchResult::deserializeFrom(in);
        Message values = decryptors.forLayout(record.rank, EvalMode::FLAT).decrypt(result, key, true, scale);
        // Keeps one score per item and never reads past the decrypted values.
        const std::size_t items = std::min<std::size_t>(result.getItemCount(), values.size());
        scores.emplace_back(values.data(), values.data() + items);
        checkScores(scores.back(), options.scaleBits.value_or(defaultScoreBits), which);
        progress.update(i + 1);
    }
    return scores;
}

void runDecrypt(const DecryptOptions& options) {
    const Examination file = examineInput(options.input, "a query or search result");
    // Single files and lists are treated alike; only the opening of the stream differs between
    // them.
    const bool queries = file.kind == FileKind::Query || file.kind == FileKind::QueryList;
    const bool results = file.kind == FileKind::Result || file.kind == FileKind::ResultList;
    if (!queries && !results)
        throw CliError(options.input + " is a file of kind \"" + kindName(*file.kind) +
                       "\", not a query or search result");
    // --top-k and --batch-size apply only to results, so they are refused for query files rather
    // than ignored.
    if (queries && options.topK != 0)
        throw CliError("--top-k ranks search results; " + options.input + " holds queries");
    if (queries && options.batch != 0)
        throw CliError("--batch-size counts the queries of matrix-form results; " + options.input + " holds queries");

    const KeyDirectory keys(options.keys);
    const SecretKey key = keys.loadSecretKey(options.kek);
    Decryptors decryptors(keys.preset());
    // Library and system errors raised while decrypting come back as CliErrors prefixed "cannot
    // decrypt IN"; CliErrors raised inside pass through unchanged.
    const auto rows = explainFailure("cannot decrypt " + options.input, [&] {
        const std::optional<double> scale = scaleFromBits(options.scaleBits);
        if (queries) return decryptQueries(file, options.input, key, decryptors, scale);
        // A score is the product of a query and an item, both at the context's scale, so its bound
        // defaults to twice the context's bits; 25 bits gives 2^50, as the --scale-bits help says.
        const int contextBits = static_cast<int>(
            makeContext(keys.preset(), DeviceType::CPU, kMatrixResultDimension, EvalMode::FLAT).getScaleFactor());
        reportScoreBound(options.scaleBits.value_or(2 * contextBits));
        return decryptResults(file, options, key, decryptors, scale, 2 * contextBits);
    });
    if (options.topK == 0) {
        writeRows(options.output, rows);
        return;
    }
    std::vector<std::vector<Hit>> hits;
    // Each query's row is ranked on its own, giving one list of at most K hits per query.
    for (const auto& row : rows) hits.push_back(topHits(row, options.topK));
    writeHits(options.output, hits);
}

} // namespace

void addDecryptCommand(CLI::App& app) {
    // The options live in a shared_ptr so the callback still owns them after this function
    // returns; CLI11 fills them while parsing, before the callback runs.
    auto options = std::make_shared<DecryptOptions>();
    CLI::App* command = app.add_subcommand(
        "decrypt", "Decrypt search results into scores per query (or the top-K item ids and scores), and "
                   "queries, matrix-mode batches and packed items into their vectors");
    command->add_option("--keys", options->keys, "Key directory holding the secret key")->required();
    addKekOptions(*command, options->kek, "A sealed secret key's key-encryption key");
    command->add_option("IN", options->input, "Search result(s) or query list to decrypt")->required();
    command->add_option("--top-k", options->topK, "Write the K best item ids and scores of each result")
        ->check(positiveCount());
    command->add_option("--batch-size", options->batch,
                        "Matrix-mode results: the number of vectors the encrypted batch held, so that one row "
                        "per query is written (default: all 4096 slots of each result)")
        ->check(positiveCount());
    addScaleOption(*command, "--scale-bits", options->scaleBits,
                   "Divide by 2^N: the query's scale times the items' (default 2^50 for scores, 2^25 for queries)");
    command->add_option("--out", options->output, "Output file: .npy, or CSV otherwise (default: CSV on stdout)");
    command->callback([options] { runDecrypt(*options); });
}

} // namespace zok::cli

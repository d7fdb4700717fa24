/*
 * Encrypts vectors read from a file into a serialized list of queries, choosing one of four paths
 * from the mode and flags. --compact makes seeded queries under the directory's secret key. Every
 * other path loads the directory's encryption key into a KeyPack and makes one query per vector,
 * item-packed ciphertexts (--batch, blocked), or one matrix per 4096 vectors (mm). The context is
 * built from the directory's preset, the first vector's dimension and the mode. Unbatched query
 * norms are checked against the score bound before any encryption, and a one-line summary goes to
 * standard error.
 */
#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "OutputFile.hpp"
#include "Progress.hpp"
#include "ScoreLimits.hpp"
#include "VectorInput.hpp"

#include <zok/Context.hpp>
#include <zok/Encryptor.hpp>
#include <zok/KeyPack.hpp>
#include <zok/Query.hpp>
#include <zok/Utils.hpp>

#include <algorithm>
#include <iostream>
#include <optional>

namespace zok::cli {

namespace {

struct EncryptOptions {
    std::string keys;
    std::string mode;
    // 0 or 1, the range the --level option checks.
    int level = 0;
    std::optional<int> scaleBits;
    std::optional<int> itemScaleBits;
    std::optional<double> itemMaxNorm;
    // With --batch the vectors are packed as stored items rather than encrypted as queries.
    bool batch = false;
    bool compact = false;
    KekSource kek;
    std::string input;
    std::string output;
};

// Groups of this many ciphertexts' worth of items are encrypted per call, so the
// batch reports progress while packing exactly as one call would.
constexpr std::size_t kCiphertextsPerStep = 16;

// Encrypts under the pack's encryption key, which every call passes (the matrix mode takes
// it no other way), at `scale` (the context's scale when empty).
struct KeyedEncryptor {
    Encryptor encryptor;
    KeyPack pack;
    std::optional<float> scale;
};

// One encrypt call per vector, so the output keeps the input order and progress advances after
// each query.
std::vector<Query> encryptQueries(const KeyedEncryptor& keyed, const std::vector<std::vector<float>>& vectors,
                                  int level) {
    std::vector<Query> queries;
    queries.reserve(vectors.size());
    Progress progress("encrypting queries", vectors.size());
    for (const auto& vector : vectors) {
        queries.push_back(keyed.encryptor.encrypt(vector, keyed.pack, EncodeType::QUERY, level, keyed.scale));
        progress.update(queries.size());
    }
    return queries;
}

// The matrix mode: each 4096 vectors become one query holding a ciphertext matrix.
std::vector<Query> encryptMatrixBatch(const KeyedEncryptor& keyed, const std::vector<std::vector<float>>& vectors,
                                      int level) {
    // The single matrix call reports no progress, so a fixed "working" line is shown for as long
    // as the call runs.
    const ActivityLine activity("encrypting " + std::to_string(vectors.size()) + " vectors into matrices",
                                [] { return std::string("working"); });
    return keyed.encryptor.encrypt(vectors, keyed.pack, EncodeType::QUERY, level, keyed.scale);
}

// Item packing: full ciphertexts of 4096 / pad rank items each, in input order.
std::vector<Query> encryptItemBatch(const KeyedEncryptor& keyed, const Context& context,
                                    const std::vector<std::vector<float>>& vectors, int level) {
    // With pad rank 128, one ciphertext holds 4096 / 128 = 32 items, and a step covers 32 x 16 =
    // 512 items.
    const auto perCiphertext = static_cast<std::size_t>(4096 / context.getPadRank());
    const std::size_t step = perCiphertext * kCiphertextsPerStep;
    std::vector<Query> queries;
    Progress progress("encrypting items", vectors.size());
    for (std::size_t first = 0; first < vectors.size(); first += step) {
        // The last chunk may hold fewer items than a step.
        const std::size_t last = std::min(vectors.size(), first + step);
        const std::vector<std::vector<float>> chunk(vectors.begin() + static_cast<std::ptrdiff_t>(first),
                                                    vectors.begin() + static_cast<std::ptrdiff_t>(last));
        // Each chunk's queries are appended as they come, so the output keeps the input order.
        for (Query& query : keyed.encryptor.encrypt(chunk, keyed.pack, EncodeType::ITEM, level, keyed.scale))
            queries.push_back(std::move(query));
        progress.update(last);
    }
    return queries;
}

// The compact (seeded) form under the directory's secret key: one query per vector, level 0.
std::vector<Query> encryptCompactQueries(const KeyDirectory& keys, const Context& context,
                                         const std::vector<std::vector<float>>& vectors,
                                         const EncryptOptions& options) {
    // Uses the directory's secret key, not its encryption key; the key-encryption key options
    // unseal it when it is sealed.
    const SecretKey secret = keys.loadSecretKey(options.kek);
    const Encryptor encryptor = makeEncryptor(context);
    std::vector<Query> queries;
    queries.reserve(vectors.size());
    Progress progress("encrypting queries", vectors.size());
    for (const auto& vector : vectors) {
        // Only the scale is passed; the compact form is made at level 0, as the checks in
        // runEncrypt require.
        queries.push_back(encryptor.encryptCompact(vector, secret, floatScaleFromBits(options.scaleBits)));
        progress.update(queries.size());
    }
    return queries;
}

void runEncrypt(const EncryptOptions& options) {
    const EvalMode mode = modeFromName(options.mode);
    const Utils::BatchKind batch = Utils::batchKindOf(mode);
    const bool matrixBatch = batch == Utils::BatchKind::MATRIX;
    // The mode's batch kind decides whether --batch is accepted: only item-packed modes take it,
    // and mm batches without it.
    if (options.batch && batch != Utils::BatchKind::ITEM_PACKED && !matrixBatch)
        throw CliError("--batch packs stored items and needs --mode blocked (--mode mm always encrypts a batch)");
    const std::vector<std::vector<float>> vectors = rowsOf(readVectors(options.input));
    const KeyDirectory keys(options.keys);
    // The context dimension is taken from the first vector.
    const std::size_t dimension = vectors.front().size();
    const Context context = explainFailure("cannot set up dimension " + std::to_string(dimension), [&] {
        return makeContext(keys.preset(), DeviceType::CPU, dimension, mode);
    });
    // Checked after the context is built, so a bad dimension is reported first.
    if (options.compact && (matrixBatch || options.batch || options.level != 0))
        throw CliError("--compact encrypts FLAT and BLOCKED queries at level 0 (no --batch, no --level 1)");
    if (options.compact) {
        const std::vector<Query> queries = explainFailure(
            "cannot encrypt " + options.input, [&] { return encryptCompactQueries(keys, context, vectors, options); });
        writeOutput(options.output, [&](std::ostream& out) { Query::serializeVectorTo(queries, out); });
        std::cerr << "encrypted " << vectors.size() << " vectors of dimension " << dimension << " into "
                  << queries.size() << (queries.size() == 1 ? " compact query" : " compact queries") << " ("
                  << options.mode << ")\n";
        return;
    }
    // The encryptor, the loaded key pack and the float scale are bundled so that every encrypt
    // call passes the same key and scale.
    const KeyedEncryptor keyed = explainFailure("cannot load the encryption key", [&] {
        KeyPack pack = makeKeyPack(context);
        pack.loadEncKey(keys.encryptionKeyFile());
        return KeyedEncryptor{makeEncryptor(context), pack, floatScaleFromBits(options.scaleBits)};
    });
    // Only queries are checked. The bound uses the query scale and the item scale, each defaulting
    // to the context's bits, together with the optional largest item norm.
    if (!options.batch) {
        const int contextBits = static_cast<int>(context.getScaleFactor());
        checkQueryNorms(vectors, options.input, options.scaleBits.value_or(contextBits),
                        options.itemScaleBits.value_or(contextBits), options.itemMaxNorm);
    }
    const std::vector<Query> queries = explainFailure("cannot encrypt " + options.input, [&] {
        // The matrix mode is tested first; its batch kind never admits --batch.
        if (matrixBatch) return encryptMatrixBatch(keyed, vectors, options.level);
        return options.batch ? encryptItemBatch(keyed, context, vectors, options.level)
                             : encryptQueries(keyed, vectors, options.level);
    });
    writeOutput(options.output, [&](std::ostream& out) { Query::serializeVectorTo(queries, out); });
    std::cerr << "encrypted " << vectors.size() << " vectors of dimension " << dimension << " into " << queries.size()
              << (queries.size() == 1 ? " query" : " queries") << " (" << options.mode << ", level " << options.level
              << ")\n";
}

} // namespace

void addEncryptCommand(CLI::App& app) {
    // Held in a shared_ptr so the callback keeps the parsed options alive after this function
    // returns.
    auto options = std::make_shared<EncryptOptions>();
    CLI::App* command = app.add_subcommand(
        "encrypt", "Encrypt vectors (.fvecs, .npy, .csv) into a list of queries: one per vector, "
                   "stored items packed with --batch (blocked), or one encrypted matrix per 4096 vectors (mm)");
    command->add_option("--keys", options->keys, "Key directory made by `zok keygen`")->required();
    addModeOption(*command, options->mode, true);
    // capture_default_str shows the default level 0 in the help text.
    command->add_option("--level", options->level, "0: modulo Q only, 1: modulo Q and P")
        ->check(CLI::Range(0, 1))
        ->capture_default_str();
    addScaleOption(*command, "--scale-bits", options->scaleBits, "Encode at 2^N instead of the context's scale (2^25)");
    addScaleOption(*command, "--item-scale-bits", options->itemScaleBits,
                   "The scale 2^N the evaluator encodes the items at (`eval --item-scale-bits`), for the score bound "
                   "(default: the context's, 2^25)");
    command
        ->add_option("--item-max-norm", options->itemMaxNorm,
                     "The largest norm of the items the queries will be scored against: refuse vectors whose scores "
                     "could pass 2^56 at the product of the scales, where they would wrap around")
        ->check(CLI::PositiveNumber);
    command->add_flag("--batch", options->batch, "Pack the vectors as stored items (BLOCKED item packing)");
    command->add_flag("--compact", options->compact,
                      "Encrypt under the directory's secret key in the compact form: each ciphertext's uniform "
                      "half travels as a 32-byte seed (half the bytes; FLAT and BLOCKED queries, level 0)");
    addKekOptions(*command, options->kek, "With --compact, a sealed secret key's key-encryption key");
    command->add_option("IN", options->input, "Vectors: .fvecs, .npy (float32, float64 or float16, C order) or .csv")
        ->required();
    command->add_option("OUT", options->output, "Query list to write (- for standard output)")->required();
    command->callback([options] { runEncrypt(*options); });
}

} // namespace zok::cli

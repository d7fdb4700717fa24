#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "OutputFile.hpp"
#include "Progress.hpp"
#include "VectorInput.hpp"

#include <zok/Context.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Query.hpp>

#include <algorithm>
#include <iostream>

namespace zok::cli {

namespace {

struct EncryptOptions {
    std::string keys;
    std::string mode;
    int level = 0;
    bool batch = false;
    std::string input;
    std::string output;
};

// Groups of this many ciphertexts' worth of items are encrypted per call, so the
// batch reports progress while packing exactly as one call would.
constexpr std::size_t kCiphertextsPerStep = 16;

std::vector<Query> encryptQueries(const Encryptor& encryptor, const std::vector<std::vector<float>>& vectors,
                                  int level) {
    std::vector<Query> queries;
    queries.reserve(vectors.size());
    Progress progress("encrypting queries", vectors.size());
    for (const auto& vector : vectors) {
        queries.push_back(encryptor.encrypt(vector, EncodeType::QUERY, level));
        progress.update(queries.size());
    }
    return queries;
}

// Item packing: full ciphertexts of 4096 / pad rank items each, in input order.
std::vector<Query> encryptItemBatch(const Encryptor& encryptor, const Context& context,
                                    const std::vector<std::vector<float>>& vectors, int level) {
    const auto perCiphertext = static_cast<std::size_t>(4096 / context.getPadRank());
    const std::size_t step = perCiphertext * kCiphertextsPerStep;
    std::vector<Query> queries;
    Progress progress("encrypting items", vectors.size());
    for (std::size_t first = 0; first < vectors.size(); first += step) {
        const std::size_t last = std::min(vectors.size(), first + step);
        const std::vector<std::vector<float>> chunk(vectors.begin() + static_cast<std::ptrdiff_t>(first),
                                                    vectors.begin() + static_cast<std::ptrdiff_t>(last));
        for (Query& query : encryptor.encrypt(chunk, EncodeType::ITEM, level)) queries.push_back(std::move(query));
        progress.update(last);
    }
    return queries;
}

void runEncrypt(const EncryptOptions& options) {
    const EvalMode mode = modeFromName(options.mode);
    if (options.batch && mode != EvalMode::BLOCKED)
        throw CliError("--batch packs stored items and needs --mode blocked");
    const std::vector<std::vector<float>> vectors = rowsOf(readVectors(options.input));
    const KeyDirectory keys(options.keys);
    const std::size_t dimension = vectors.front().size();
    const Context context = explainFailure("cannot set up dimension " + std::to_string(dimension), [&] {
        return makeContext(keys.preset(), DeviceType::CPU, dimension, mode);
    });
    const Encryptor encryptor = explainFailure("cannot load the encryption key", [&] {
        return makeEncryptor(context, keys.encryptionKeyFile());
    });
    const std::vector<Query> queries = explainFailure("cannot encrypt " + options.input, [&] {
        return options.batch ? encryptItemBatch(encryptor, context, vectors, options.level)
                             : encryptQueries(encryptor, vectors, options.level);
    });
    writeOutput(options.output, [&](std::ostream& out) { Query::serializeVectorTo(queries, out); });
    std::cerr << "encrypted " << vectors.size() << " vectors of dimension " << dimension << " into "
              << queries.size() << (queries.size() == 1 ? " query" : " queries") << " (" << options.mode
              << ", level " << options.level << ")\n";
}

} // namespace

void addEncryptCommand(CLI::App& app) {
    auto options = std::make_shared<EncryptOptions>();
    CLI::App* command = app.add_subcommand(
        "encrypt", "Encrypt vectors (.fvecs, .npy float32, .csv) into a list of queries, one per vector, or "
                   "pack them as stored items with --batch");
    command->add_option("--keys", options->keys, "Key directory made by `zok keygen`")->required();
    addModeOption(*command, options->mode);
    command->add_option("--level", options->level, "0: modulo Q only, 1: modulo Q and P")
        ->check(CLI::Range(0, 1))
        ->capture_default_str();
    command->add_flag("--batch", options->batch, "Pack the vectors as stored items (BLOCKED item packing)");
    command->add_option("IN", options->input, "Vectors: .fvecs, .npy (float32, C order) or .csv")->required();
    command->add_option("OUT", options->output, "Query list to write (- for standard output)")->required();
    command->callback([options] { runEncrypt(*options); });
}

} // namespace zok::cli

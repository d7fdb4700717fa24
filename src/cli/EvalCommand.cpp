#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "OutputFile.hpp"
#include "Progress.hpp"
#include "VectorInput.hpp"
#include "inspect/FileKinds.hpp"

#include <zok/Context.hpp>
#include <zok/eval/Evaluator.hpp>

#include <fstream>
#include <iostream>
#include <optional>

namespace zok::cli {

namespace {

struct EvalOptions {
    std::string keys;
    std::string database;
    std::string query;
    std::string output;
    std::optional<int> itemScaleBits;
};

// The mode a query was encrypted in, from its block layout: one block holding the
// whole vector is FLAT, several blocks of the blocked rank are BLOCKED.
EvalMode queryMode(const QueryRecord& record, const std::string& path) {
    if (record.matrixMode) throw CliError(path + " holds a matrix-mode query, which the evaluator does not serve");
    if (record.blocks.empty()) throw CliError(path + " holds a query without blocks");
    if (holdsItems(record)) throw CliError(path + " holds packed items, not a query: encrypt queries without --batch");
    return hasFlatLayout(record) ? EvalMode::FLAT : EvalMode::BLOCKED;
}

void runEval(const EvalOptions& options) {
    const Examination file = examineFile(options.query);
    if (file.kind != FileKind::Query && file.kind != FileKind::QueryList)
        throw CliError(
            options.query +
            (file.damage ? " is damaged: " + std::string(file.damage->what()) : std::string(" is not a query list")) +
            "; see `zok inspect " + options.query + "`");
    if (file.queries.empty()) throw CliError(options.query + " holds no queries");
    const EvalMode mode = queryMode(file.queries.front(), options.query);
    for (const QueryRecord& record : file.queries)
        if (queryMode(record, options.query) != mode ||
            record.blocks.front().showDim != file.queries.front().blocks.front().showDim)
            throw CliError(options.query + " mixes queries of different modes or dimensions");

    const KeyDirectory keys(options.keys);
    const eval::Database database = readVectors(options.database);
    const ParameterPreset preset = keys.preset();
    const Context context = explainFailure("cannot set up dimension " + std::to_string(database.dimension()), [&] {
        return makeContext(preset, DeviceType::CPU, database.dimension(), mode);
    });
    std::ifstream evalKeys = keys.evaluationKeys(static_cast<std::uint64_t>(context.getPadRank()));
    const eval::Evaluator evaluator = explainFailure("cannot load the evaluation keys", [&] {
        return eval::Evaluator(preset, mode, database, evalKeys, floatScaleFromBits(options.itemScaleBits));
    });

    std::ifstream queries(options.query, std::ios::binary);
    const bool list = file.kind == FileKind::QueryList;
    if (list) queries.ignore(sizeof(std::uint32_t));
    writeOutput(options.output, [&](std::ostream& out) {
        if (list) {
            const auto count = static_cast<std::uint32_t>(file.queries.size());
            out.write(reinterpret_cast<const char*>(&count), sizeof count);
        }
        Progress progress("searching", file.queries.size());
        for (std::size_t i = 0; i < file.queries.size(); ++i) {
            explainFailure("cannot search with query " + std::to_string(i) + " of " + options.query,
                           [&] { evaluator.search(queries, out); });
            progress.update(i + 1);
        }
    });
    std::cerr << "scored " << file.queries.size() << (file.queries.size() == 1 ? " query" : " queries") << " against "
              << database.count() << " vectors of dimension " << database.dimension() << '\n';
}

} // namespace

void addEvalCommand(CLI::App& app) {
    auto options = std::make_shared<EvalOptions>();
    CLI::App* command = app.add_subcommand(
        "eval", "Score encrypted queries against a plaintext database with the reference evaluator; writes one "
                "encrypted search result per query");
    command->add_option("--keys", options->keys, "Key directory holding EvalKey.bin")->required();
    command->add_option("--db", options->database, "Database: .zvdb, .fvecs, .npy (float32) or .csv")->required();
    command->add_option("QUERY", options->query, "Query or query list made by `zok encrypt`")->required();
    command->add_option("OUT", options->output, "Search results to write (- for standard output)")->required();
    addScaleOption(*command, "--item-scale-bits", options->itemScaleBits,
                   "Encode the database at 2^N instead of the context's scale (2^25); scores then carry the "
                   "query's scale times 2^N");
    command->callback([options] { runEval(*options); });
}

} // namespace zok::cli

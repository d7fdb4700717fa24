/*
 * Scores encrypted queries against a plaintext database with the reference evaluator. runEval
 * first examines the query file to learn its kind and the one mode and dimension all its queries
 * share, then reads the keys' preset and the database, prints the item norm bound, and builds the
 * evaluator through makeEvaluator. It then reopens the query file as a raw stream and hands it
 * query by query to search or searchCompact, all inside one writeOutput call. A query list keeps
 * its leading 32-bit count: it is skipped on input and written again on output, so the result file
 * mirrors the list.
 */
#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "OutputFile.hpp"
#include "Progress.hpp"
#include "ScoreLimits.hpp"
#include "VectorInput.hpp"
#include "inspect/FileKinds.hpp"

#include <zok/Context.hpp>
#include <zok/eval/Evaluator.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>

namespace zok::cli {

namespace {

// Filled by the parser in addEvalCommand. The optional scale exponents stay empty when their flag
// is absent, which lets the context's scale apply.
struct EvalOptions {
    std::string keys;
    std::string database;
    std::string query;
    std::string output;
    std::string mode;
    std::optional<int> itemScaleBits;
    bool compact = false;
    std::optional<int> queryScaleBits;
    // Read only with --compact; --max-score-error replaces the evaluator's own default.
    double maxScoreError = eval::Evaluator::kCompactScoreError;
};

// The mode a query was encrypted in, from its form: an encrypted matrix is MM, one block
// holding the whole vector FLAT, several blocks of the blocked rank BLOCKED.
EvalMode queryMode(const QueryRecord& record, const std::string& path) {
    if (record.matrixMode) return EvalMode::MM;
    if (record.blocks.empty()) throw CliError(path + " holds a query without blocks");
    // Checked after the empty-blocks test and before the layout test, so a record of packed items
    // is named as such instead of being taken for a FLAT or BLOCKED query.
    if (holdsItems(record)) throw CliError(path + " holds packed items, not a query: encrypt queries without --batch");
    return hasFlatLayout(record) ? EvalMode::FLAT : EvalMode::BLOCKED;
}

// The dimension that fileMode compares across queries. In MM it is the row count of the first
// encrypted matrix, or 0 when there is none; otherwise it is the first block's showDim.
// blocks.front() is safe only because queryMode has already refused a record without blocks.
std::uint64_t queryDimension(const QueryRecord& record) {
    if (record.matrixMode) return record.matrix.empty() ? 0 : record.matrix.front().rows;
    return record.blocks.front().showDim;
}

// The one mode of every query in the file, which --mode (when given) must name.
EvalMode fileMode(const Examination& file, const EvalOptions& options) {
    if (file.queries.empty()) throw CliError(options.query + " holds no queries");
    // The first query fixes the mode that every other must match. In the loop the || runs
    // queryMode before queryDimension, so a blockless record throws before blocks.front() is
    // reached.
    const EvalMode mode = queryMode(file.queries.front(), options.query);
    for (const QueryRecord& record : file.queries)
        if (queryMode(record, options.query) != mode || queryDimension(record) != queryDimension(file.queries.front()))
            throw CliError(options.query + " mixes queries of different modes or dimensions");
    // --mode is only a check here: an empty value accepts whatever mode the file holds.
    if (!options.mode.empty() && modeFromName(options.mode) != mode)
        throw CliError(options.query + " holds queries encrypted in another mode than --mode " + options.mode);
    return mode;
}

// The matrix mode needs no evaluation keys; the others take them for the database's context.
eval::Evaluator makeEvaluator(const KeyDirectory& keys, EvalMode mode, const eval::Database& database,
                              std::optional<float> itemScale) {
    const ParameterPreset preset = keys.preset();
    // The matrix-mode evaluator is built from the preset and database alone, with no key stream.
    if (mode == EvalMode::MM)
        return explainFailure("cannot set up the matrix-mode evaluator",
                              [&] { return eval::Evaluator(preset, mode, database, itemScale); });
    // For FLAT and BLOCKED a context for the database's dimension gives the pad rank, which
    // selects the ZOKKeys<rank> entry opened from EvalKey.bin.
    const Context context = explainFailure("cannot set up dimension " + std::to_string(database.dimension()), [&] {
        return makeContext(preset, DeviceType::CPU, database.dimension(), mode);
    });
    // The stream lives in this scope, so it stays open while the evaluator below is constructed
    // from it.
    std::ifstream evalKeys = keys.evaluationKeys(static_cast<std::uint64_t>(context.getPadRank()));
    return explainFailure("cannot load the evaluation keys",
                          [&] { return eval::Evaluator(preset, mode, database, evalKeys, itemScale); });
}

void runEval(const EvalOptions& options) {
    const Examination file = examineInput(options.query, "a query list");
    // Only a single query or a query list can be answered. Any other kind points the user at the
    // inspect command.
    if (file.kind != FileKind::Query && file.kind != FileKind::QueryList)
        throw CliError(options.query + " is not a query list; see `zok inspect " + options.query + "`");
    const EvalMode mode = fileMode(file, options);
    // Refused before any key or database is read.
    if (options.compact && mode == EvalMode::MM) throw CliError("--compact answers FLAT and BLOCKED queries only");
    // The scale the client encrypted at sizes the compact modulus; the context's 2^25 by default.
    const double queryScale = scaleFromBits(options.queryScaleBits).value_or(std::exp2(25.0));

    const KeyDirectory keys(options.keys);
    const eval::Database database = readVectors(options.database);
    // A context is built here only for its scale factor, used as the default item exponent in the
    // norm report; makeEvaluator builds its own.
    const int contextBits = explainFailure("cannot set up dimension " + std::to_string(database.dimension()), [&] {
        return static_cast<int>(
            makeContext(keys.preset(), DeviceType::CPU, database.dimension(), mode).getScaleFactor());
    });
    // The report uses the exponent the database will actually be encoded at: the flag when given,
    // else the context's.
    reportItemNorms(database, options.itemScaleBits.value_or(contextBits));
    // The optional item scale is passed on unchanged, so it is empty when --item-scale-bits is
    // absent.
    const eval::Evaluator evaluator =
        makeEvaluator(keys, mode, database, floatScaleFromBits(options.itemScaleBits));

    // examineInput only read the file to classify it. The queries are streamed afresh from the
    // start here.
    std::ifstream queries(options.query, std::ios::binary);
    const bool list = file.kind == FileKind::QueryList;
    // A query list starts with a 32-bit count; skipping it leaves the stream at the first query. A
    // single query file has no such header.
    if (list) queries.ignore(sizeof(std::uint32_t));
    writeOutput(options.output, [&](std::ostream& out) {
        if (list) {
            const auto count = static_cast<std::uint32_t>(file.queries.size());
            // The same count heads the output, so a list of N queries answers with a list of N
            // results.
            out.write(reinterpret_cast<const char*>(&count), sizeof count);
        }
        Progress progress("searching", file.queries.size());
        // Each search call consumes exactly one query from the shared stream and appends one
        // result to out. The i-th result therefore answers the i-th query, and the loop must run
        // exactly once per examined query.
        for (std::size_t i = 0; i < file.queries.size(); ++i) {
            // The index in the message is 0-based, the same as the loop counter.
            explainFailure("cannot search with query " + std::to_string(i) + " of " + options.query, [&] {
                if (options.compact)
                    evaluator.searchCompact(queries, out, queryScale, options.maxScoreError);
                else
                    evaluator.search(queries, out);
            });
            progress.update(i + 1);
        }
    });
    // The summary goes to standard error, so it cannot mix into results written to standard output
    // with "-".
    std::cerr << "scored " << file.queries.size() << (file.queries.size() == 1 ? " query" : " queries") << " against "
              << database.count() << " vectors of dimension " << database.dimension() << '\n';
}

} // namespace

void addEvalCommand(CLI::App& app) {
    // A shared pointer lets the options outlive this function; the callback keeps its own copy of
    // the pointer.
    auto options = std::make_shared<EvalOptions>();
    CLI::App* command = app.add_subcommand(
        "eval", "Score encrypted queries against a plaintext database with the reference evaluator; writes one "
                "encrypted search result per query (per encrypted matrix of up to 4096 queries in mm)");
    command->add_option("--keys", options->keys, "Key directory holding EvalKey.bin")->required();
    command->add_option("--db", options->database, "Database: .zvdb, .fvecs, .npy (float32, float64, float16) or .csv")
        ->required();
    // The mode option is made optional here, because the queries already carry their mode.
    addModeOption(*command, options->mode, true)
        ->required(false)
        ->description("Evaluation mode the queries must be in: flat, blocked or mm (default: the queries' own)");
    command->add_option("QUERY", options->query, "Query or query list made by `zok encrypt`")->required();
    command->add_option("OUT", options->output, "Search results to write (- for standard output)")->required();
    addScaleOption(*command, "--item-scale-bits", options->itemScaleBits,
                   "Encode the database at 2^N instead of the context's scale (2^25); scores then carry the "
                   "query's scale times 2^N");
    command->add_flag("--compact", options->compact,
                      "Answer in the compact form: each result ciphertext switched to a small modulus and "
                      "bit-packed (FLAT and BLOCKED; about a third of the bytes)");
    addScaleOption(*command, "--query-scale-bits", options->queryScaleBits,
                   "The scale 2^N the queries were encrypted at, which sizes a compact answer (default 25)");
    command
        ->add_option("--max-score-error", options->maxScoreError,
                     "Largest error a compact answer may add to a score (default 1e-5)")
        ->check(CLI::PositiveNumber);
    command->callback([options] { runEval(*options); });
}

} // namespace zok::cli

// The reference evaluator: what a search server runs over a plaintext database.
#include "Arrays.hpp"
#include "Bindings.hpp"
#include "ByteStreams.hpp"
#include "Sources.hpp"

#include <zok/Query.hpp>
#include <zok/SearchResult.hpp>
#include <zok/eval/Database.hpp>
#include <zok/Context.hpp>
#include <zok/eval/EvaluationKeys.hpp>
#include <zok/eval/Evaluator.hpp>

#include <pybind11/stl.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace py = pybind11;
using namespace pybind11::literals;
using zok::eval::Database;
using zok::eval::Evaluator;

namespace zokpy {

namespace {

// The evaluation keys come from one of three sources: None builds the evaluator with no keys, a
// str or os.PathLike is opened as a file, and anything else is read as bytes.
Evaluator makeEvaluator(const Database& database, const py::handle& evalKeys, zok::EvalMode mode,
                        zok::ParameterPreset preset, std::optional<float> itemScale) {
    if (evalKeys.is_none()) return withoutGil([&] { return Evaluator(preset, mode, database, itemScale); });
    // The path check comes before the byte read, so a str is always a path and never data.
    if (auto path = pathOf(evalKeys))
        return withoutGil([&] { return Evaluator(preset, mode, database, *path, itemScale); });
    // The bytes are copied into a stream while the GIL is held, so the evaluator can read them
    // after the GIL is released.
    std::istringstream in(bytesOf(evalKeys, "evaluation keys"));
    Evaluator evaluator = withoutGil([&] { return Evaluator(preset, mode, database, in, itemScale); });
    // The check runs after construction, so an evaluator built from data with bytes left over is
    // discarded and the call fails.
    requireConsumed(in, "evaluation keys");
    return evaluator;
}

// The evaluation keys of the database's context from a key directory's EvalKey.bin; the
// matrix mode takes none.
Evaluator evaluatorFromDirectory(const Database& database, const py::handle& directory, zok::EvalMode mode,
                                 zok::ParameterPreset preset, std::optional<float> itemScale) {
    // Resolved while the GIL is held, because requirePath calls into Python.
    const std::string path = requirePath(directory, "key directory");
    return withoutGil([&] {
        // In MM the directory is never opened or checked; only the path's type has been checked
        // above.
        if (mode == zok::EvalMode::MM) return Evaluator(preset, mode, database, itemScale);
        // A CPU context is built from the preset, the database dimension and the mode only to get
        // its pad rank, which selects the keys of that context in EvalKey.bin.
        const zok::Context context = zok::makeContext(preset, zok::DeviceType::CPU, database.dimension(), mode);
        std::ifstream keys = zok::eval::openEvaluationKeys(path, static_cast<uint64_t>(context.getPadRank()));
        // The stream is read during construction, and the file closes when keys goes out of scope
        // at the end of the lambda.
        return Evaluator(preset, mode, database, keys, itemScale);
    });
}

// One query record in, one result record out, without the GIL.
// The result record of one query record: the full form, or the compact one for queries
// encrypted at compactQueryScale.
std::string searchRecord(const Evaluator& evaluator, std::string query,
                         std::optional<double> compactQueryScale = std::nullopt,
                         double maxScoreError = Evaluator::kCompactScoreError) {
    // The query string is moved into the input stream, so the record is not copied again; a
    // compactQueryScale value selects searchCompact, and without one the full-form search runs.
    return withoutGil([&] {
        std::istringstream in(std::move(query));
        std::ostringstream out;
        if (compactQueryScale)
            evaluator.searchCompact(in, out, *compactQueryScale, maxScoreError);
        else
            evaluator.search(in, out);
        // A record followed by any extra bytes fails here, after the search has already run, and
        // its result is discarded.
        requireConsumed(in, "query record");
        return out.str();
    });
}

} // namespace

void bindSearch(py::module_& m) {
    // Each constructor yields a database of one dimension; the Evaluator takes its item count and
    // dimension from it.
    py::class_<Database>(m, "Database", "Plaintext vectors of one dimension, as a search server stores them.")
        .def_static(
            "from_array",
            [](const py::handle& vectors) {
                // The matrix is held in a local so its values stay alive while fromValues reads
                // them; a 1-D vector becomes a single row.
                const FloatMatrix matrix = floatMatrix(vectors);
                return Database::fromValues(matrix.values.data(), matrix.rows, matrix.cols);
            },
            "vectors"_a, "A database of the rows of a 2-D array (or of one 1-D vector), converted to float32.")
        .def_static(
            "open", [](const py::handle& path) { return Database::open(requirePath(path, "database file")); }, "path"_a,
            "Maps a database file written by save().")
        .def_static(
            "read_npy", [](const py::handle& path) { return Database::readNpy(requirePath(path, "database file")); },
            "path"_a,
            "Reads a 2-D little-endian C-order .npy file of float32, or of float64 or float16 converted to "
            "float32 (NaN, infinities and values beyond float32 are refused).")
        .def_static(
            "read_fvecs",
            [](const py::handle& path) { return Database::readFvecs(requirePath(path, "database file")); }, "path"_a,
            "Reads an .fvecs file (per vector an int32 dimension, then its float32 values).")
        .def(
            "save", [](const Database& d, const py::handle& path) { d.save(requirePath(path, "database file")); },
            "path"_a, "Writes the database file.")
        .def_property_readonly("count", &Database::count, "Number of vectors.")
        .def_property_readonly("dimension", &Database::dimension, "Values per vector.");

    // Built by makeEvaluator or from_key_directory, and it holds no secret key.
    py::class_<Evaluator>(m, "Evaluator",
                          "Reference search server: scores encrypted queries against every vector of a database "
                          "and returns the encrypted scores. It holds evaluation keys only, never a secret key.")
        .def(py::init(&makeEvaluator), "database"_a, "eval_keys"_a, "mode"_a = zok::EvalMode::FLAT,
             "preset"_a = zok::ParameterPreset::IP0, "item_scale"_a = py::none(),
             "An evaluator for queries of the context (database dimension, `mode`, `preset`) with the "
             "client's evaluation keys: KeyPack.eval_key_bytes() or the path of its file, or None in MM "
             "mode, which needs none. Items are encoded at `item_scale` (default 2**context.scale_factor; "
             "a power of two in MM); scores carry the query's scale times it.")
        .def_static("from_key_directory", &evaluatorFromDirectory, "database"_a, "directory"_a,
                    "mode"_a = zok::EvalMode::FLAT, "preset"_a = zok::ParameterPreset::IP0, "item_scale"_a = py::none(),
                    "An evaluator with the evaluation keys of its context taken from a key directory's "
                    "EvalKey.bin (as KeyDirectory writes it); in MM mode the directory is not read.")
        .def(
            "search",
            [](const Evaluator& e, const zok::Query& query) {
                // search goes through the byte forms, so search, search_compact and search_bytes
                // share one GIL-free path through searchRecord.
                std::ostringstream record;
                zok::Query::serializeTo(query, record);
                std::istringstream result(searchRecord(e, record.str()));
                // The result record is parsed back with the GIL held.
                return zok::SearchResult::deserializeFrom(result);
            },
            "query"_a,
            "The encrypted scores of every database vector against the query; in MM mode against every "
            "vector of the query's matrix (a matrix-form result, see Decryptor.decrypt_matrix).")
        .def(
            "search_compact",
            [](const Evaluator& e, const zok::Query& query, double queryScale, double maxScoreError) {
                std::ostringstream record;
                zok::Query::serializeTo(query, record);
                // Passing queryScale is what makes searchRecord call searchCompact instead of
                // search.
                std::istringstream result(searchRecord(e, record.str(), queryScale, maxScoreError));
                return zok::SearchResult::deserializeFrom(result);
            },
            "query"_a, "query_scale"_a, "max_score_error"_a = Evaluator::kCompactScoreError,
            "search() answered in the compact form (FLAT and BLOCKED, plaintext database): each result "
            "ciphertext switched to a small modulus sized for queries encrypted at `query_scale`, adding at "
            "most `max_score_error` to a score, and bit-packed. Decryptor.decrypt reads it.")
        .def(
            "search_bytes",
            [](const Evaluator& e, const py::handle& query) {
                // The result record is returned as bytes without being parsed; the query bytes are
                // copied out of Python before the GIL is released.
                return py::bytes(searchRecord(e, bytesOf(query, "query record")));
            },
            "query"_a, "The same as search() on byte forms: a query record in, a search-result record out.")
        .def_property("threads", &Evaluator::threads, &Evaluator::setThreads,
                      "Threads each search uses (default one per hardware thread; setting 0 restores that). "
                      "The results are the same for any count.")
        .def_property_readonly("item_count", &Evaluator::itemCount, "Number of database vectors scored.")
        .def_property_readonly("dimension", &Evaluator::dimension, "Vector dimension of the context.");
}

} // namespace zokpy

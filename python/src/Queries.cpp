/*
 * Binds the encrypted Query and SearchResult objects, with read-only views of their metadata and
 * their byte forms. Both classes go through bindByteForm, which builds to_bytes, from_bytes and
 * pickle support from a single writer and a single reader, so a pickle carries the same record
 * that from_bytes accepts. Query also gets a list form that holds several queries in one record.
 */
#include "Bindings.hpp"
#include "ByteStreams.hpp"

#include <zok/Query.hpp>
#include <zok/SearchResult.hpp>

#include <pybind11/stl.h>

#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zokpy {

namespace {

// to_bytes, from_bytes and pickling through the byte form, so that queries and results
// also travel to other processes.
template <typename T, typename Write, typename Read>
void bindByteForm(py::class_<T>& cls, const char* what, Write write, Read read, const char* toDoc,
                  const char* fromDoc) {
    // The writer is captured by value, because pybind11 keeps the lambda long after bindByteForm
    // has returned.
    auto toBytes = [write](const T& value) { return writeToBytes([&](std::ostream& out) { write(value, out); }); };
    // The reader and the name go to readFromBytes, which uses the name in its messages when it
    // refuses the data.
    auto fromBytes = [read, what](const py::handle& data) { return readFromBytes(data, what, read); };
    cls.def("to_bytes", toBytes, toDoc)
        .def_static("from_bytes", fromBytes, "data"_a, fromDoc)
        .def(py::pickle([toBytes](const T& value) { return py::make_tuple(toBytes(value)); },
                        [fromBytes](const py::tuple& state) { return fromBytes(state[0]); }));
}

} // namespace

void bindQueries(py::module_& m) {
    // Kept as a named class object so that bindByteForm can add to it after the chained
    // definitions.
    py::class_<zok::Query> query(m, "Query", "An encoded or encrypted query of one or more blocks.");
    query.def("__len__", &zok::Query::size, "Number of blocks.")
        .def_property_readonly("level", &zok::Query::getLevel, "0: residues modulo Q only; 1: modulo Q and P.")
        .def_property_readonly("dimension", &zok::Query::getShowDim, "Vector dimension recorded in the first block.")
        .def_property_readonly("item_count", &zok::Query::getInnerItemCount,
                               "Number of vectors packed into the first block.")
        .def_static(
            "list_to_bytes",
            [](const std::vector<zok::Query>& queries) {
                // The list is written as one record by the library's vector serialiser, not as one
                // record per query.
                return writeToBytes([&](std::ostream& out) { zok::Query::serializeVectorTo(queries, out); });
            },
            "queries"_a, "A list of queries as one record: a 32-bit count, then each query record.")
        .def_static(
            "list_from_bytes",
            [](const py::handle& data) {
                // A list record read back whole; trailing bytes after the list are refused like
                // those after a single record.
                return readFromBytes(data, "query list",
                                     [](std::istream& in) { return zok::Query::deserializeVectorFrom(in); });
            },
            "data"_a, "Reads a list written by list_to_bytes; the bytes must hold exactly that list.");
    // A single query record, the form that Evaluator.search_bytes takes.
    bindByteForm(
        query, "query record", [](const zok::Query& q, std::ostream& out) { zok::Query::serializeTo(q, out); },
        [](std::istream& in) { return zok::Query::deserializeFrom(in); }, "The query record, as a server reads it.",
        "Reads one query record; the bytes must hold exactly that record.");

    // Also kept as a named class object for bindByteForm.
    py::class_<zok::SearchResult> result(m, "SearchResult", "Encrypted scores sent back by a server.");
    result.def_property_readonly("item_count", &zok::SearchResult::getItemCount, "Number of scored items.")
        .def_property_readonly("is_matrix_form", &zok::SearchResult::isMatrixForm,
                               "Whether it holds the MM mode's score matrix (see Decryptor.decrypt_matrix).")
        .def_property_readonly("is_compact_form", &zok::SearchResult::isCompactForm,
                               "Whether the scores are in the compact form (switched to a small modulus, bit-packed).");
    // The same byte form that Evaluator.search_bytes returns and that search() reads back into a
    // SearchResult.
    bindByteForm(
        result, "search result",
        [](const zok::SearchResult& r, std::ostream& out) { zok::SearchResult::serializeTo(r, out); },
        [](std::istream& in) { return zok::SearchResult::deserializeFrom(in); }, "The search-result record.",
        "Reads one search-result record; the bytes must hold exactly that record.");
}

} // namespace zokpy

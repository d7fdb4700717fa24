/*
 * Binds the Encryptor and Decryptor to Python. Input vectors pass through floatMatrix and are
 * checked against the context's dimension before each encryption, which is called through
 * unlockedExclusive with the box's mutex. Decryption is called through withoutGil, and its Message
 * is reshaped into NumPy arrays by the Arrays helpers. EncryptorBox keeps the context, key pack
 * and encryptor together, so one Python object owns all three. Matrix-form results decrypt only
 * through decrypt_matrix and all others only through decrypt; each refuses the other kind.
 */
#include "Arrays.hpp"
#include "Bindings.hpp"
#include "Sources.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Error.hpp>

#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zokpy {

namespace {

// Slots per item in a matrix-form result: item r's score for query k sits at r * 4096 + k. This
// caps the queries decrypt_matrix accepts and divides the message size into whole items.
constexpr std::size_t kQuerySlots = 4096;

// Every encryption names the key pack, the library's form that also takes a scale.
struct EncryptorBox {
    // The context the box was made for; its dimension is what every input vector is checked
    // against.
    zok::Context context;
    // Built by keyPackOf at construction and passed to every encryption.
    zok::KeyPack pack;
    zok::Encryptor encryptor;
    // Passed to unlockedExclusive around each encryption. std::mutex cannot be copied or moved, so
    // neither can the box, which is why the constructor returns a unique_ptr.
    std::mutex lock;
};

// None gives a fresh pack for the context, and a path accepted by pathOf loads the encryption key
// from that file into a fresh pack. A KeyPack object is cast out by value, and anything else
// raises TypeError. The path test runs before the KeyPack test.
zok::KeyPack keyPackOf(const zok::Context& context, const py::object& key) {
    if (key.is_none()) return zok::makeKeyPack(context);
    if (auto path = pathOf(key)) {
        zok::KeyPack pack = zok::makeKeyPack(context);
        pack.loadEncKey(*path);
        return pack;
    }
    if (!py::isinstance<zok::KeyPack>(key))
        throw py::type_error("key must be a KeyPack or an encryption-key file path");
    return key.cast<zok::KeyPack>();
}

// A Query for a 1-D array, a list of queries for a 2-D array.
py::object encryptVectors(EncryptorBox& box, const py::handle& vectors, zok::EncodeType type, int level,
                          std::optional<float> scale) {
    // floatMatrix has already refused empty, non-real, non-finite and wrongly ranked input.
    const FloatMatrix matrix = floatMatrix(vectors);
    // A query of another length could not be scored against the context's data.
    const unsigned long dimension = box.context.getShowDim();
    // A dimension of 0 skips the length check. Otherwise, with dimension 128, a (5, 64) array is
    // refused with a message naming 128 and 64.
    if (dimension != 0 && matrix.cols != dimension)
        throw zok::InvalidInputError("Vectors must have ", dimension, " values for this context, not ", matrix.cols);
    std::vector<std::vector<float>> rows;
    // Each row is copied into its own vector, the form both encrypt overloads take.
    for (size_t i = 0; i < matrix.rows; ++i) rows.push_back(rowOf(matrix, i));
    const zok::Encryptor& encryptor = box.encryptor;
    // Only a 1-D array yields a single Query from its one row; a 2-D array, even of shape (1, n),
    // takes the batch overload and returns a list.
    if (!matrix.batch)
        return py::cast(
            unlockedExclusive(box.lock, [&] { return encryptor.encrypt(rows.front(), box.pack, type, level, scale); }));
    return py::cast(unlockedExclusive(box.lock, [&] { return encryptor.encrypt(rows, box.pack, type, level, scale); }));
}

// One 1-D query vector in the seeded (compact) form under the secret key.
zok::Query encryptCompact(EncryptorBox& box, const py::handle& vector, const zok::SecretKey& key,
                          std::optional<float> scale) {
    const FloatMatrix matrix = floatMatrix(vector);
    // Refuses any 2-D input, including shape (1, n), not only arrays with several rows.
    if (matrix.batch) throw zok::InvalidInputError("encrypt_compact takes one vector (a 1-D array)");
    const unsigned long dimension = box.context.getShowDim();
    if (dimension != 0 && matrix.cols != dimension)
        throw zok::InvalidInputError("Vectors must have ", dimension, " values for this context, not ", matrix.cols);
    const std::vector<float> row = rowOf(matrix, 0);
    const zok::Encryptor& encryptor = box.encryptor;
    return unlockedExclusive(box.lock, [&] { return encryptor.encryptCompact(row, key, scale); });
}

// The matrix mode's scores: item r's score for query k at r * 4096 + k, as (queries x items).
py::array_t<float> decryptMatrix(const zok::Decryptor& d, const zok::SearchResult& result, const zok::SecretKey& key,
                                 std::size_t queries, std::optional<double> scale) {
    if (!result.isMatrixForm())
        throw zok::InvalidInputError("decrypt_matrix takes a matrix-form result; decrypt() reads this one");
    // Both checks run before the costly decryption starts.
    if (queries == 0 || queries > kQuerySlots)
        throw zok::InvalidInputError("A matrix-form result answers 1 to ", kQuerySlots, " queries, not ", queries);
    const zok::Message scores = withoutGil([&] { return d.decrypt(result, key, true, scale); });
    // The lesser of the result's item count and the number of whole 4096-slot items in the
    // message, so transposedMatrix never reads past the message. For example, 10 items and a
    // message of 8 * 4096 values give 8.
    const std::size_t items = std::min<std::size_t>(result.getItemCount(), scores.size() / kQuerySlots);
    // rows = items, cols = queries, stride = 4096; the transpose yields shape (queries, items),
    // and queries <= 4096 keeps cols within the stride.
    return transposedMatrix(scores, items, queries, kQuerySlots);
}

} // namespace

void bindCrypto(py::module_& m) {
    auto encryptor = py::class_<EncryptorBox>(m, "Encryptor", "Encrypts float32 vectors for one context.");
    encryptor
        .def(
            py::init([](const zok::Context& c, const py::object& key) {
                // Members are initialised in declaration order, so the key pack is built before
                // the encryptor; if keyPackOf throws, no box is created.
                return std::unique_ptr<EncryptorBox>(new EncryptorBox{c, keyPackOf(c, key), zok::makeEncryptor(c), {}});
            }),
            "context"_a, "key"_a = py::none(),
            "An encryptor holding the encryption key of a KeyPack or of an encryption-key file path; "
            "without `key` it holds none and refuses to encrypt.")
        .def("encrypt", &encryptVectors, "vectors"_a, "encode_type"_a = zok::EncodeType::QUERY, "level"_a = 0,
             "scale"_a = py::none(),
             "Encrypts a 1-D array into one Query, or a 2-D array (one vector per row) into a list of queries: "
             "one per vector in FLAT mode, one per group of packed ITEM vectors in BLOCKED mode. Arrays are "
             "converted to C-contiguous float32; level 0 gives residues modulo Q, 1 modulo Q and P. Values are "
             "multiplied by `scale` (at least 1; default 2**context.scale_factor).");

    encryptor.def("encrypt_compact", &encryptCompact, "vector"_a, "secret_key"_a, "scale"_a = py::none(),
                  "Encrypts a 1-D array (a FLAT or BLOCKED query, level 0) under the secret key in the compact "
                  "form: each block's uniform half travels as a 32-byte seed, halving the query's bytes.");

    // The Decryptor is bound directly, and its methods take no lock, unlike the encryptor's.
    py::class_<zok::Decryptor>(m, "Decryptor", "Decrypts search results and queries with a secret key.")
        .def(py::init(&zok::makeDecryptor), "context"_a, "A decryptor for the context.")
        .def(
            "decrypt",
            [](const zok::Decryptor& d, const zok::SearchResult& result, const zok::SecretKey& key,
               std::optional<double> scale) {
                if (result.isMatrixForm())
                    throw zok::InvalidInputError("A matrix-form result decrypts with decrypt_matrix()");
                const auto scores = withoutGil([&] { return d.decrypt(result, key, true, scale); });
                // toArray clamps to the message's size, so the array holds at most item_count
                // scores.
                return toArray(scores, result.getItemCount());
            },
            "result"_a, "secret_key"_a, "scale"_a = py::none(),
            "The scores of a search result as a float32 array of result.item_count values in item order. "
            "Without `scale` they are divided by 2**(2 * context.scale_factor).")
        .def("decrypt_matrix", &decryptMatrix, "result"_a, "secret_key"_a, "queries"_a = kQuerySlots,
             "scale"_a = py::none(),
             "The scores of a matrix-form result (MM mode) as a float32 array of shape (queries, "
             "result.item_count): row k scores query k of the encrypted batch (its first `queries` vectors, "
             "at most 4096) against every item. Without `scale` they are divided by 2**(the result's scale "
             "bits).")
        .def(
            "decrypt_query",
            [](const zok::Decryptor& d, const zok::Query& query, const zok::SecretKey& key,
               std::optional<double> scale) {
                const auto values = withoutGil([&] { return d.decrypt(query, key, scale); });
                // Returns every value the message holds, with no truncation.
                return toArray(values, values.size());
            },
            "query"_a, "secret_key"_a, "scale"_a = py::none(),
            "The 4096 values a query's blocks hold, as float32: the vector at positions 0 to "
            "dimension - 1, zeros past it; for an MM query 4096 x context.dimension values, vector k at "
            "k * query.dimension. Without `scale` they are divided by 2**context.scale_factor.")
        .def(
            "decrypt_items",
            [](const zok::Decryptor& d, const zok::Query& query, const zok::SecretKey& key,
               std::optional<double> scale) {
                const auto values = withoutGil([&] { return d.decryptItems(query, key, scale); });
                // Shape (inner item count, shown dimension); toMatrix copies no more values than
                // the message holds.
                return toMatrix(values, query.getInnerItemCount(), query.getShowDim());
            },
            "query"_a, "secret_key"_a, "scale"_a = py::none(),
            "The vectors of an item-packed query (a batch encrypted as ITEM) as a float32 array of shape "
            "(query.item_count, query.dimension). Without `scale` they are divided by 2**context.scale_factor.");
}

} // namespace zokpy

/*
 * Builds the valid vector files that the evaluator's readers are seeded with. seedDatabases makes
 * small databases whose values count up from -2.5. DatabaseRows presents one of them as raw row
 * storage. npyBytes and fvecsBytes then serialize that storage row by row through the two local
 * append helpers. vectorFileScratch hands out one scratch directory, made on first use and kept
 * for the rest of the process.
 */
#include "VectorFileSeeds.hpp"

#include <cstring>
#include <numeric>

namespace zok::fuzz {

namespace {
template <typename T>
void append(Bytes& out, T value) {
    // Writes the value's bytes as they lie in memory, in host byte order.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendRow(Bytes& out, const eval::Database::Storage& storage, std::uint64_t row) {
    // Row r starts r * dimension floats into values; for example, with dimension 3, row 2 covers
    // floats 6 to 8.
    out.append(reinterpret_cast<const char*>(storage.values + row * storage.dimension),
               storage.dimension * sizeof(float));
}
} // namespace

std::vector<eval::Database> seedDatabases() {
    struct Shape {
        std::uint64_t count, dimension;
    };
    std::vector<eval::Database> out;
    for (const Shape s : {Shape{1, 1}, Shape{5, 3}, Shape{1, 40}}) {
        std::vector<float> values(s.count * s.dimension);
        // Values count up by one from -2.5, so shape {5, 3} holds -2.5, -1.5, up to 11.5.
        std::iota(values.begin(), values.end(), -2.5f);
        out.push_back(eval::Database::fromValues(values.data(), s.count, s.dimension));
    }
    return out;
}

const TempDir& vectorFileScratch() {
    static const TempDir dir;
    return dir;
}

DatabaseRows::DatabaseRows(const eval::Database& database) {
    count = database.count();
    dimension = database.dimension();
    // The writers read every row from this pointer at row * dimension, so the database's rows must
    // lie one after another.
    values = database.row(0);
}

Bytes npyBytes(const eval::Database::Storage& storage, std::uint8_t major) {
    // The fixed part before the dictionary: 6 magic bytes, 2 version bytes, then a 2-byte length
    // in version 1 or a 4-byte length otherwise.
    const std::size_t prefix = major == 1 ? 10 : 12;
    std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(storage.count) + ", " +
                       std::to_string(storage.dimension) + "), }";
    while ((prefix + dict.size() + 1) % 64 != 0) dict += ' ';
    dict += '\n';
    Bytes out("\x93NUMPY", 6);
    out += static_cast<char>(major);
    out += '\0';
    if (major == 1)
        append(out, static_cast<std::uint16_t>(dict.size()));
    else
        append(out, static_cast<std::uint32_t>(dict.size()));
    out += dict;
    for (std::uint64_t row = 0; row < storage.count; ++row) appendRow(out, storage, row);
    return out;
}

Bytes fvecsBytes(const eval::Database::Storage& storage) {
    Bytes out;
    for (std::uint64_t row = 0; row < storage.count; ++row) {
        append(out, static_cast<std::int32_t>(storage.dimension));
        appendRow(out, storage, row);
    }
    return out;
}

} // namespace zok::fuzz

/*
 * Builds a Database from caller values, a mapped database file or a vector file read through a
 * stream reader, always behind a shared Storage that carries count, dimension and a pointer to
 * row-major float values. Each source checks the shape against the 1 .. kMaxDimension and 1 ..
 * kMaxCount limits before values are used; save writes the same header-plus-floats layout that
 * open maps back.
 */
#include "eval/DatabaseFile.hpp"
#include "eval/DatabaseStorage.hpp"
#include "eval/VectorFiles.hpp"

#include "base/AtomicFile.hpp"

#include <zok/Error.hpp>
#include <zok/ScoreBound.hpp>

#include <algorithm>
#include <fstream>

namespace zok::eval {

namespace detail {

namespace {

// Keeps the vector alive alongside the Storage fields, so values can point into it.
struct OwnedStorage final : Database::Storage {
    std::vector<float> owned;
};

// Opens a file for one of the stream readers, passing its length.
template <typename Reader>
std::shared_ptr<const Database::Storage> readFile(const std::string& path, Reader read) {
    // Opened at the end so tellg yields the file length, then rewound before the reader starts.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw FileNotFoundError("Cannot open vector file ", path);
    const auto size = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    return read(in, size);
}

} // namespace

void requireShape(uint64_t count, uint64_t dimension) {
    if (dimension < 1 || dimension > kMaxDimension)
        throw InvalidInputError("Vector dimension ", dimension, " is outside 1 .. ", kMaxDimension);
    if (count < 1 || count > kMaxCount) throw InvalidInputError("Vector count ", count, " is outside 1 .. ", kMaxCount);
}

std::shared_ptr<const Database::Storage> ownedStorage(std::vector<float> values, uint64_t count, uint64_t dimension) {
    requireShape(count, dimension);
    if (values.size() != count * dimension)
        throw InvalidInputError("Expected ", count * dimension, " values, got ", values.size());
    auto storage = std::make_shared<OwnedStorage>();
    storage->owned = std::move(values);
    storage->count = count;
    storage->dimension = dimension;
    // Taken after the move, since values must point into the buffer the storage now owns.
    storage->values = storage->owned.data();
    return storage;
}

} // namespace detail

Database::Database(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}

Database Database::fromValues(const float* values, uint64_t count, uint64_t dimension) {
    // Checked before the copy so count * dimension is bounded and the pointer arithmetic cannot
    // overflow; ownedStorage checks again.
    detail::requireShape(count, dimension);
    if (values == nullptr) throw InvalidInputError("No values given for the database");
    return Database(detail::ownedStorage(std::vector<float>(values, values + count * dimension), count, dimension));
}

Database Database::open(const std::string& path) { return Database(detail::mapDatabaseFile(path)); }

Database Database::readFvecs(const std::string& path) { return Database(detail::readFile(path, detail::readFvecs)); }

Database Database::readNpy(const std::string& path) { return Database(detail::readFile(path, detail::readNpy)); }

void Database::save(const std::string& path) const {
    const auto header = detail::encodeDatabaseHeader(count(), dimension());
    // Header and raw floats go through writeFileAtomically with the public file mode; for count 10
    // and dimension 4 the file is 32 header bytes plus 160 value bytes.
    zok::detail::writeFileAtomically(path, zok::detail::kPublicFileMode, "Failed to save database file",
                                     [&](std::ostream& out) {
                                         out.write(reinterpret_cast<const char*>(header.data()), header.size());
                                         out.write(reinterpret_cast<const char*>(storage_->values),
                                                   std::streamsize(count() * dimension() * sizeof(float)));
                                     });
}

uint64_t Database::dimension() const { return storage_->dimension; }
uint64_t Database::count() const { return storage_->count; }

const float* Database::row(uint64_t i) const {
    // Row i starts i * dimension floats into the row-major values.
    if (i >= storage_->count) throw InvalidInputError("Row ", i, " is past the database's ", storage_->count, " rows");
    return storage_->values + i * storage_->dimension;
}

double Database::maxNorm() const {
    // The largest vectorNorm over all rows, starting from 0.
    double largest = 0;
    for (uint64_t i = 0; i < storage_->count; ++i)
        largest = std::max(largest, vectorNorm(storage_->values + i * storage_->dimension, storage_->dimension));
    return largest;
}

} // namespace zok::eval

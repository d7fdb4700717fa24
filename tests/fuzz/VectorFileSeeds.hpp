#pragma once

#include "FuzzTarget.hpp"

#include "eval/DatabaseStorage.hpp"
#include "keys/TempDir.hpp"

#include <cstdint>

namespace zok::fuzz {

// Plaintext databases of a few shapes (one value, several short rows, one long row),
// the valid objects the evaluator's vector-file seeds are written from.
std::vector<eval::Database> seedDatabases();

// The rows of storage in the .npy form (C order, little-endian float32) of header
// version major, and in the .fvecs form.
Bytes npyBytes(const eval::Database::Storage& storage, std::uint8_t major = 1);
Bytes fvecsBytes(const eval::Database::Storage& storage);

// Where the targets that read vector files put their input and write-back (one per
// process, removed at exit).
const TempDir& vectorFileScratch();

// Rows of a database seen as storage, for the writers above.
struct DatabaseRows final : eval::Database::Storage {
    explicit DatabaseRows(const eval::Database& database);
};

} // namespace zok::fuzz

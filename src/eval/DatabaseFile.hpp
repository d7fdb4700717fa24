#pragma once

#include "eval/DatabaseStorage.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace zok::eval::detail {

inline constexpr std::size_t kDatabaseHeaderSize = 32;
using DatabaseHeader = std::array<unsigned char, kDatabaseHeaderSize>;

// The header of a float32 database file of this shape.
DatabaseHeader encodeDatabaseHeader(uint64_t count, uint64_t dimension);

// Checks a header against the length of the file it starts (InvalidInputError
// naming what is wrong) and returns the shape as (count, dimension).
std::pair<uint64_t, uint64_t> decodeDatabaseHeader(const DatabaseHeader& header, uint64_t fileSize);

// Maps a database file read-only after checking it.
std::shared_ptr<const Database::Storage> mapDatabaseFile(const std::string& path);

} // namespace zok::eval::detail

#pragma once

#include "keys/KeyStreamOrder.hpp"
#include "query/CKKSTypes.hpp"

#include <array>
#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

namespace zok::detail {

// The four arrays of a fixed key, read aside before they replace a key.
struct FixedKeyArrays {
    std::array<Poly, 4> arrays; // in stream order
};

void writeFixedKey(std::ostream& out, const FixedKeyType& key);
// Throws KeyNotLoadedError(truncatedMessage) when the stream ends early.
std::unique_ptr<FixedKeyArrays> readFixedKey(std::istream& in, const char* truncatedMessage);
void storeFixedKey(const FixedKeyArrays& read, FixedKeyType& key);

// The four vectors of a variadic key, `count` coefficients each, as read in chunks.
struct VariadicKeyRows {
    size_t count = 0;
    std::array<std::vector<std::unique_ptr<unsigned long[]>>, 4> chunks; // in stream order
};

void writeVariadicKey(std::ostream& out, const VariadicKeyType& key, size_t count);
// Storage grows chunk by chunk with the bytes that arrive, so a short stream never costs the
// full size.
VariadicKeyRows readVariadicKey(std::istream& in, size_t count, const char* truncatedMessage);
// Copies into the key's existing vectors (resized to `count` first).
void storeVariadicKey(const VariadicKeyRows& read, VariadicKeyType& key);

// Reads the flag byte of a key stream.
bool readFlag(std::istream& in, const char* truncatedMessage);
void writeFlag(std::ostream& out, bool flag);

} // namespace zok::detail

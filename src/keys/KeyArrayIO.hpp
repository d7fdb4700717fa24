#pragma once

#include "query/FixedKeyType.hpp"
#include "base/KeyStreamOrder.hpp"
#include "query/VariadicKeyType.hpp"
#include "query/CoeffVector.hpp"

#include <array>
#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>

// Key arrays in their streams: each array goes through the stream in one call. Readers throw
// KeyNotLoadedError(truncatedMessage) when the stream ends early.
namespace zok::detail {

// The four arrays of a fixed key, read aside before they replace a key.
struct FixedKeyArrays {
    std::array<Poly, 4> arrays; // in stream order
};

void writeFixedKey(std::ostream& out, const FixedKeyType& key);
std::unique_ptr<FixedKeyArrays> readFixedKey(std::istream& in, const char* truncatedMessage);
void storeFixedKey(const FixedKeyArrays& read, FixedKeyType& key);

// The four vectors of a variadic key, `count` coefficients each, read aside.
struct VariadicKeyRows {
    std::array<CoeffVector, 4> vectors; // in stream order
};

void writeVariadicKey(std::ostream& out, const VariadicKeyType& key, size_t count);
// Each vector is allocated at once when the stream shows it holds its bytes, and otherwise grows
// with the bytes that arrive, so a short stream never costs the full size.
VariadicKeyRows readVariadicKey(std::istream& in, size_t count, const char* truncatedMessage);
// Moves the vectors into the key (every copy of the key sees them); `read` gets the old ones.
void storeVariadicKey(VariadicKeyRows& read, VariadicKeyType& key);
// Reads the four vectors straight into the key's storage (resized to `count` first): no new
// memory to allocate and fault in. A short stream leaves the key partly overwritten, so
// callers first make sure the stream holds the bytes (streamHolds).
void readVariadicKeyInto(std::istream& in, VariadicKeyType& key, size_t count, const char* truncatedMessage);

// True when the stream shows that at least `bytes` more bytes can be read (files and
// in-memory streams do; pipes do not).
bool streamHolds(std::istream& in, size_t bytes);

// Reads the flag byte of a key stream.
bool readFlag(std::istream& in, const char* truncatedMessage);
void writeFlag(std::ostream& out, bool flag);

// Reads exactly `bytes` bytes of a key stream or file.
void readKeyBytes(std::istream& in, void* dst, size_t bytes, const char* truncatedMessage);

} // namespace zok::detail

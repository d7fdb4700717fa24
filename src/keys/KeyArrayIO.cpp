/*
 * Moves key arrays between streams and key objects in kKeyStreamOrder, one array per call. Most
 * readers fill a separate holder (FixedKeyArrays, VariadicKeyRows) that a store function then puts
 * into the key, so a truncated stream leaves the key untouched. readVariadicKeyInto instead writes
 * straight into the key. Every short read becomes KeyNotLoadedError with the caller's message.
 */
#include "keys/KeyArrayIO.hpp"

#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::detail {

namespace {

recordio::ShortInput keyStreamEnds(const char* truncatedMessage) {
    return recordio::ShortInput::as<KeyNotLoadedError>(truncatedMessage);
}

constexpr const char* kKeyArray = "key array";

} // namespace

void readKeyBytes(std::istream& in, void* dst, size_t bytes, const char* truncatedMessage) {
    recordio::readExact(in, dst, bytes, kKeyArray, keyStreamEnds(truncatedMessage));
}

void writeFixedKey(std::ostream& out, const FixedKeyType& key) {
    for (const auto& [poly, prime] : kKeyStreamOrder) recordio::writeArray(out, key.getPolyData(poly, prime), kDegree);
}

std::unique_ptr<FixedKeyArrays> readFixedKey(std::istream& in, const char* truncatedMessage) {
    // Not zeroed first: every array is overwritten whole, or the read throws and they go unused.
    auto read = std::make_unique_for_overwrite<FixedKeyArrays>();
    for (Poly& array : read->arrays) readKeyBytes(in, array.data(), kPolyBytes, truncatedMessage);
    return read;
}

void storeFixedKey(const FixedKeyArrays& read, FixedKeyType& key) {
    // Index i of the holder matches entry i of kKeyStreamOrder, the order in which readFixedKey
    // filled it.
    for (size_t i = 0; i < kKeyStreamOrder.size(); ++i) {
        const auto& [poly, prime] = kKeyStreamOrder[i];
        std::copy(read.arrays[i].begin(), read.arrays[i].end(), key.getPolyData(poly, prime));
    }
}

void writeVariadicKey(std::ostream& out, const VariadicKeyType& key, size_t count) {
    for (const auto& [poly, prime] : kKeyStreamOrder) recordio::writeArray(out, key.getPolyData(poly, prime), count);
}

VariadicKeyRows readVariadicKey(std::istream& in, size_t count, const char* truncatedMessage) {
    VariadicKeyRows read;
    for (CoeffVector& vector : read.vectors)
        recordio::readArray(in, vector, count, kKeyArray, keyStreamEnds(truncatedMessage));
    return read;
}

void storeVariadicKey(VariadicKeyRows& read, VariadicKeyType& key) {
    PolyData<DataType::CIPHER>& data = key.matrix().polyData();
    for (size_t i = 0; i < kKeyStreamOrder.size(); ++i) {
        const auto& [poly, prime] = kKeyStreamOrder[i];
        // Swapping instead of copying hands the vectors over without allocation and leaves the old
        // ones in `read`.
        data.vector(poly, prime).swap(read.vectors[i]);
    }
}

void readVariadicKeyInto(std::istream& in, VariadicKeyType& key, size_t count, const char* truncatedMessage) {
    // Resizing only when the size differs keeps the existing storage when it already fits.
    if (key.getSize() != count) key.setSize(static_cast<int>(count));
    for (const auto& [poly, prime] : kKeyStreamOrder)
        readKeyBytes(in, key.getPolyData(poly, prime), count * sizeof(unsigned long), truncatedMessage);
}

bool streamHolds(std::istream& in, size_t bytes) { return recordio::availableBytes(in) >= bytes; }

bool readFlag(std::istream& in, const char* truncatedMessage) {
    char flag = 0;
    readKeyBytes(in, &flag, 1, truncatedMessage);
    // Any nonzero byte reads as true.
    return flag != 0;
}

void writeFlag(std::ostream& out, bool flag) { recordio::writeValue<char>(out, flag ? 1 : 0); }

} // namespace zok::detail

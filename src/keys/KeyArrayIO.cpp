#include "keys/KeyArrayIO.hpp"

#include "keys/KeyFile.hpp"

#include <algorithm>

namespace zok::detail {

namespace {

constexpr size_t kReadChunk = size_t(1) << 17; // coefficients per step (1 MiB)

void writeArray(std::ostream& out, const unsigned long* data, size_t count) {
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(unsigned long)));
}

} // namespace

void writeFixedKey(std::ostream& out, const FixedKeyType& key) {
    for (const auto& [poly, prime] : kKeyStreamOrder) writeArray(out, key.getPolyData(poly, prime), kDegree);
}

std::unique_ptr<FixedKeyArrays> readFixedKey(std::istream& in, const char* truncatedMessage) {
    auto read = std::make_unique<FixedKeyArrays>();
    for (Poly& array : read->arrays) readExactly(in, array.data(), kPolyBytes, truncatedMessage);
    return read;
}

void storeFixedKey(const FixedKeyArrays& read, FixedKeyType& key) {
    for (size_t i = 0; i < kKeyStreamOrder.size(); ++i) {
        const auto& [poly, prime] = kKeyStreamOrder[i];
        std::copy(read.arrays[i].begin(), read.arrays[i].end(), key.getPolyData(poly, prime));
    }
}

void writeVariadicKey(std::ostream& out, const VariadicKeyType& key, size_t count) {
    for (const auto& [poly, prime] : kKeyStreamOrder) writeArray(out, key.getPolyData(poly, prime), count);
}

VariadicKeyRows readVariadicKey(std::istream& in, size_t count, const char* truncatedMessage) {
    VariadicKeyRows read;
    read.count = count;
    for (auto& chunks : read.chunks)
        for (size_t done = 0; done < count; done += kReadChunk) {
            // Left uninitialised: every coefficient is overwritten by the read.
            chunks.push_back(std::make_unique_for_overwrite<unsigned long[]>(kReadChunk));
            const size_t step = std::min(kReadChunk, count - done);
            readExactly(in, chunks.back().get(), step * sizeof(unsigned long), truncatedMessage);
        }
    return read;
}

void storeVariadicKey(const VariadicKeyRows& read, VariadicKeyType& key) {
    key.setSize(static_cast<int>(read.count));
    for (size_t i = 0; i < kKeyStreamOrder.size(); ++i) {
        const auto& [poly, prime] = kKeyStreamOrder[i];
        unsigned long* target = key.getPolyData(poly, prime);
        for (size_t c = 0, done = 0; done < read.count; ++c, done += kReadChunk)
            std::copy_n(read.chunks[i][c].get(), std::min(kReadChunk, read.count - done), target + done);
    }
}

bool readFlag(std::istream& in, const char* truncatedMessage) {
    char flag = 0;
    readExactly(in, &flag, 1, truncatedMessage);
    return flag != 0;
}

void writeFlag(std::ostream& out, bool flag) {
    const char byte = flag ? 1 : 0;
    out.write(&byte, 1);
}

} // namespace zok::detail

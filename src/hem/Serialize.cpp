/*
 * Writes and reads objects through cereal's portable binary archive, either a single RawArray or a
 * vector of plaintext matrices. IsMatrixList picks the branch at compile time. A matrix list is
 * handled here entry by entry through saveRecord and loadRecord, while any other type is handed
 * the archive itself. The path overloads open the file in binary mode and delegate to the stream
 * versions.
 */
#include <zok/hem/Serialize.hpp>

#include <zok/hem/PTMatrix.hpp>
#include <zok/hem/RawArray.hpp>

#include <cereal/archives/portable_binary.hpp>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace hem {

namespace {
template <typename X>
struct IsMatrixList : std::false_type {};
template <typename T>
struct IsMatrixList<std::vector<PTMatrix<T>>> : std::true_type {};
} // namespace

// A plaintext-matrix list is its entry count followed by one record per entry.
template <typename X>
void Serialize::save(std::ostream& os, const X& x) {
    cereal::PortableBinaryOutputArchive archive(os);
    if constexpr (IsMatrixList<X>::value) {
        // The count is written as 64 bits whatever the width of size_t.
        archive(static_cast<std::uint64_t>(x.size()));
        for (const auto& entry : x) entry.saveRecord(archive);
    } else {
        x.save(archive);
    }
}

template <typename X>
void Serialize::save(const std::string& path, const X& x) {
    std::ofstream file(path, std::ios::out | std::ios::binary);
    if (!file) throw std::runtime_error("Cannot open file " + path);
    save(file, x);
    // Closing flushes the file buffer, so a write error that appears only on flush is still caught
    // by the fail check after it.
    file.close();
    if (file.fail()) throw std::runtime_error("Cannot write file " + path);
}

template <typename X>
void Serialize::load(std::istream& is, X& x) {
    cereal::PortableBinaryInputArchive archive(is);
    if constexpr (IsMatrixList<X>::value) {
        std::uint64_t count = 0;
        archive(count);
        // Extra existing entries are dropped; the remaining ones are reused and loaded over.
        if (x.size() > count) x.erase(x.begin() + static_cast<long>(count), x.end());
        // Entries are added one record at a time, so a false count costs no
        // more than the records actually present.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i == x.size()) x.emplace_back();
            // Passes the stream's buffer on to loadRecord, which hands it to readNewArray.
            x[i].loadRecord(archive, is.rdbuf());
        }
    } else {
        x.load(archive);
    }
}

template <typename X>
void Serialize::load(const std::string& path, X& x) {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file) throw std::runtime_error("Cannot open file " + path);
    load(file, x);
}

// Explicitly instantiates all four functions for each array type and each matrix-list type.
#define ZOK_HEM_INSTANTIATE_SERIALIZE(X)                                                                               \
    template void Serialize::save<X>(std::ostream&, const X&);                                                         \
    template void Serialize::save<X>(const std::string&, const X&);                                                    \
    template void Serialize::load<X>(std::istream&, X&);                                                               \
    template void Serialize::load<X>(const std::string&, X&);
#define ZOK_HEM_INSTANTIATE_SERIALIZE_ARRAY(T) ZOK_HEM_INSTANTIATE_SERIALIZE(RawArray<T>)
#define ZOK_HEM_INSTANTIATE_SERIALIZE_LIST(T) ZOK_HEM_INSTANTIATE_SERIALIZE(std::vector<PTMatrix<T>>)
ZOK_HEM_ARRAY_TYPES(ZOK_HEM_INSTANTIATE_SERIALIZE_ARRAY)
ZOK_HEM_MATRIX_TYPES(ZOK_HEM_INSTANTIATE_SERIALIZE_LIST)

} // namespace hem

/*
 * Reads vector files of two formats from a stream into float storage: an fvecs stream of repeated
 * (dimension, values) records, or an npy file with a binary prefix, a text header and a row-major
 * data block. Every binary field goes through readExact or readValue, so a stream that ends early
 * throws an InvalidInputError naming the field. The npy header is read with a few string_view
 * helpers: trim, dictValue, parseShape and parseCount. Both readers pass count and dimension to
 * requireShape and check the byte total against the given size before they allocate the float
 * vector that ownedStorage takes over.
 */
#include "eval/VectorFiles.hpp"

#include "eval/NpyElements.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace zok::eval::detail {

namespace {

void readExact(std::istream& in, void* dst, uint64_t n, const char* what) {
    in.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    // gcount is the number of bytes actually delivered, so a short read throws even when the
    // stream does not.
    if (static_cast<uint64_t>(in.gcount()) != n) throw InvalidInputError("File ends inside the ", what);
}

template <typename T>
T readValue(std::istream& in, const char* what) {
    T value;
    // The bytes are copied straight into T, so multi-byte fields are read in the host's byte
    // order.
    readExact(in, &value, sizeof(T), what);
    return value;
}

// ---- .npy header: a Python dict literal with 'descr', 'fortran_order' and 'shape'.

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The text after "'key':" up to the next top-level comma or the closing brace.
std::string_view dictValue(std::string_view dict, std::string_view key) {
    std::string quoted(1, '\'');
    quoted.append(key).push_back('\'');
    // The key is searched for with its quotes, so 'shape' does not match inside a longer key such
    // as 'shapes'.
    const auto at = dict.find(quoted);
    if (at == std::string_view::npos) throw InvalidInputError("npy header lacks '", key, "'");
    std::string_view rest = trim(dict.substr(at + quoted.size()));
    if (rest.empty() || rest.front() != ':') throw InvalidInputError("npy header: no value for '", key, "'");
    rest.remove_prefix(1);
    // Depth counts parentheses so that the comma inside a tuple does not end the value: "'shape':
    // (3, 4), }" gives "(3, 4)".
    int depth = 0;
    std::size_t end = 0;
    for (; end < rest.size(); ++end) {
        const char c = rest[end];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth == 0 && (c == ',' || c == '}')) break;
    }
    return trim(rest.substr(0, end));
}

// A decimal count of at most 12 digits (larger ones exceed every limit anyway).
uint64_t parseCount(std::string_view s) {
    s = trim(s);
    const bool digits =
        std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    // At most 12 digits keeps v below 10^12, so the loop below cannot overflow.
    if (s.empty() || s.size() > 12 || !digits) throw InvalidInputError("npy shape entry '", s, "' is not a count");
    uint64_t v = 0;
    for (char c : s) v = v * 10 + uint64_t(c - '0');
    return v;
}

// "(n, d)" with an optional trailing comma.
std::pair<uint64_t, uint64_t> parseShape(std::string_view s) {
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') throw InvalidInputError("npy shape is not a tuple");
    s = s.substr(1, s.size() - 2);
    const auto comma = s.find(',');
    if (comma == std::string_view::npos) throw InvalidInputError("npy array must have two dimensions");
    std::string_view second = trim(s.substr(comma + 1));
    // "(5, 3,)" leaves "3," here, which becomes "3"; "(5,)" leaves an empty second entry and is
    // refused as one-dimensional.
    if (!second.empty() && second.back() == ',') second.remove_suffix(1);
    if (second.find(',') != std::string_view::npos || trim(second).empty())
        throw InvalidInputError("npy array must have two dimensions");
    return {parseCount(s.substr(0, comma)), parseCount(second)};
}

} // namespace

std::shared_ptr<const Database::Storage> readFvecs(std::istream& in, uint64_t size) {
    // The first record's dimension sets the record size for the whole file; every later record
    // must repeat it.
    const auto first = readValue<int32_t>(in, "first vector's dimension");
    if (first < 1 || uint64_t(first) > kMaxDimension)
        throw InvalidInputError("fvecs dimension ", first, " is outside 1 .. ", kMaxDimension);
    const uint64_t dimension = uint64_t(first);
    const uint64_t record = sizeof(int32_t) + dimension * sizeof(float);
    // With dimension 128 a record is 4 + 512 = 516 bytes, so the size must be a multiple of 516.
    if (size % record != 0)
        throw InvalidInputError("fvecs file of ", size, " bytes is not a whole number of ", record, "-byte vectors");
    const uint64_t count = size / record;
    // The shape is checked before count * dimension floats are allocated.
    requireShape(count, dimension);
    std::vector<float> values(count * dimension);
    for (uint64_t i = 0; i < count; ++i) {
        // The first record's dimension was consumed above, so it is read here only from record 1
        // on.
        if (i > 0 && readValue<int32_t>(in, "vector dimension") != first)
            throw InvalidInputError("fvecs vector ", i, " differs in dimension from the first");
        readExact(in, values.data() + i * dimension, dimension * sizeof(float), "vector values");
    }
    return ownedStorage(std::move(values), count, dimension);
}

std::shared_ptr<const Database::Storage> readNpy(std::istream& in, uint64_t size) {
    char magic[6];
    readExact(in, magic, sizeof(magic), "npy magic");
    if (std::memcmp(magic, "\x93NUMPY", sizeof(magic)) != 0) throw InvalidInputError("Not an npy file");
    const auto major = readValue<uint8_t>(in, "npy version");
    readValue<uint8_t>(in, "npy version");
    uint64_t headerLength = 0;
    // The fixed prefix is 6 magic bytes plus 2 version bytes. Version 1 adds a 2-byte header
    // length, and versions 2 and 3 add a 4-byte one.
    uint64_t prefix = 8;
    if (major == 1) {
        headerLength = readValue<uint16_t>(in, "npy header length");
        prefix += 2;
    } else if (major == 2 || major == 3) {
        headerLength = readValue<uint32_t>(in, "npy header length");
        prefix += 4;
    } else {
        throw InvalidInputError("Unsupported npy version ", int(major));
    }
    if (headerLength > size - prefix) throw InvalidInputError("npy header runs past the end of the file");
    std::string text(headerLength, '\0');
    readExact(in, text.data(), headerLength, "npy header");
    const std::string_view dict = trim(text);
    if (dict.empty() || dict.front() != '{' || dict.back() != '}') throw InvalidInputError("npy header is not a dict");

    const NpyElement element = npyElement(dictValue(dict, "descr"));
    // The text is compared exactly, so only a value of False, written just so, is accepted.
    if (dictValue(dict, "fortran_order") != "False")
        throw InvalidInputError("npy array in Fortran order is not supported (only C order)");
    const auto [count, dimension] = parseShape(dictValue(dict, "shape"));
    requireShape(count, dimension);
    const uint64_t data = size - prefix - headerLength;
    // Shape (1000, 128) with 4-byte elements needs 512000 data bytes, and the remainder of the
    // file must equal that exactly.
    const uint64_t needed = count * dimension * npyElementBytes(element);
    if (data != needed) throw InvalidInputError("npy data holds ", data, " bytes, its shape needs ", needed);
    std::vector<float> values(count * dimension);
    readNpyValues(in, element, values.size(), values.data());
    return ownedStorage(std::move(values), count, dimension);
}

} // namespace zok::eval::detail

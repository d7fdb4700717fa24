#pragma once

#include "query/CoeffVector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace zok::test {

using Bytes = std::vector<unsigned char>;

// A polynomial whose coefficients differ from those of any other seed.
inline detail::Poly patternPoly(unsigned long seed) {
    detail::Poly p;
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = seed * 1000003UL + i;
    return p;
}

inline detail::CoeffVector patternVector(unsigned long seed, std::size_t n) {
    detail::CoeffVector v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = seed * 1000003UL + i;
    return v;
}

// Little-endian bytes of the low `width` bytes of value.
inline Bytes le(std::uint64_t value, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}

inline void append(Bytes& out, const void* data, std::size_t bytes) {
    const std::size_t old = out.size();
    out.resize(old + bytes);
    if (bytes != 0) std::memcpy(out.data() + old, data, bytes);
}

inline void append(Bytes& out, const Bytes& more) { append(out, more.data(), more.size()); }

inline void append(Bytes& out, const unsigned long* coeffs, std::size_t n) {
    append(out, static_cast<const void*>(coeffs), n * sizeof(unsigned long));
}

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs f and expects an exception of type E whose what() is exactly `what`.
template <typename E, typename F>
void expectError(F&& f, const std::string& what) {
    try {
        f();
        ADD_FAILURE() << "expected an exception: " << what;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), what);
    }
}

} // namespace zok::test

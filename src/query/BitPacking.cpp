#include "query/BitPacking.hpp"

#include <array>
#include <cstring>
#include <utility>

namespace zok::detail::bits {

// Both directions move whole 64-bit words where the stream allows: a value of w <= 56 bits
// starting at bit b of a byte (b < 8) lies inside the 8 bytes from that byte.
void pack(const std::uint64_t* values, std::size_t n, unsigned w, unsigned char* out) {
    const std::size_t bytes = packedBytes(n, w);
    std::memset(out, 0, bytes);
    std::size_t bit = 0;
    for (std::size_t i = 0; i < n; ++i, bit += w) {
        const std::size_t at = bit / 8;
        const std::uint64_t shifted = values[i] << (bit % 8);
        if (at + 8 <= bytes) {
            std::uint64_t word;
            std::memcpy(&word, out + at, 8);
            word |= shifted;
            std::memcpy(out + at, &word, 8);
        } else {
            for (std::size_t k = 0; at + k < bytes; ++k) out[at + k] |= static_cast<unsigned char>(shifted >> (8 * k));
        }
    }
}

namespace {

// Values [from, n) one by one, never reading past the stream.
void unpackTail(const unsigned char* in, std::size_t from, std::size_t n, unsigned w, std::uint64_t* values) {
    const std::size_t bytes = packedBytes(n, w);
    const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
    std::size_t bit = from * w;
    for (std::size_t i = from; i < n; ++i, bit += w) {
        const std::size_t at = bit / 8;
        std::uint64_t word = 0;
        if (at + 8 <= bytes)
            std::memcpy(&word, in + at, 8);
        else
            for (std::size_t k = 0; at + k < bytes; ++k) word |= std::uint64_t{in[at + k]} << (8 * k);
        values[i] = (word >> (bit % 8)) & mask;
    }
}

// Groups of 8 values fill W bytes; with W fixed every load and shift of a group is a
// constant, so the group unrolls. Groups run while 8 bytes can be loaded past their start.
template <unsigned W>
void unpackWidth(const unsigned char* in, std::size_t n, std::uint64_t* values) {
    constexpr std::uint64_t mask = (std::uint64_t{1} << W) - 1;
    const std::size_t bytes = packedBytes(n, W);
    std::size_t g = 0;
    for (; (g + 1) * 8 <= n && (g + 1) * W + 8 <= bytes; ++g) {
        const unsigned char* group = in + g * W;
        for (unsigned k = 0; k < 8; ++k) {
            std::uint64_t word;
            std::memcpy(&word, group + k * W / 8, 8);
            values[g * 8 + k] = (word >> (k * W % 8)) & mask;
        }
    }
    unpackTail(in, g * 8, n, W, values);
}

using Unpack = void (*)(const unsigned char*, std::size_t, std::uint64_t*);

template <std::size_t... W>
constexpr std::array<Unpack, sizeof...(W) + 1> unpackers(std::index_sequence<W...>) {
    return {nullptr, &unpackWidth<unsigned(W + 1)>...};
}

constexpr auto kUnpackers = unpackers(std::make_index_sequence<56>());

} // namespace

void unpack(const unsigned char* in, std::size_t n, unsigned w, std::uint64_t* values) { kUnpackers[w](in, n, values); }

bool paddingIsZero(const unsigned char* in, std::size_t n, unsigned w) {
    const unsigned used = static_cast<unsigned>((n * w) % 8);
    return used == 0 || (in[packedBytes(n, w) - 1] >> used) == 0;
}

} // namespace zok::detail::bits

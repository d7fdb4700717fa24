#include "query/BitPacking.hpp"

#include <cstring>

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

void unpack(const unsigned char* in, std::size_t n, unsigned w, std::uint64_t* values) {
    const std::size_t bytes = packedBytes(n, w);
    const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
    std::size_t bit = 0;
    for (std::size_t i = 0; i < n; ++i, bit += w) {
        const std::size_t at = bit / 8;
        std::uint64_t word = 0;
        if (at + 8 <= bytes)
            std::memcpy(&word, in + at, 8);
        else
            for (std::size_t k = 0; at + k < bytes; ++k) word |= std::uint64_t{in[at + k]} << (8 * k);
        values[i] = (word >> (bit % 8)) & mask;
    }
}

bool paddingIsZero(const unsigned char* in, std::size_t n, unsigned w) {
    const unsigned used = static_cast<unsigned>((n * w) % 8);
    return used == 0 || (in[packedBytes(n, w) - 1] >> used) == 0;
}

} // namespace zok::detail::bits

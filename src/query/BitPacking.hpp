#pragma once

#include <cstddef>
#include <cstdint>

// Values of a fixed bit width back to back in a little-endian bit stream: value i occupies
// bits [i w, (i + 1) w) of the stream, bit 0 being the lowest bit of byte 0. The last byte's
// bits past the values are zero.
namespace zok::detail::bits {

// Bytes that hold n values of w bits.
constexpr std::size_t packedBytes(std::size_t n, unsigned w) { return (n * w + 7) / 8; }

// Writes n values below 2^w (1 <= w <= 56) into packedBytes(n, w) bytes at out.
void pack(const std::uint64_t* values, std::size_t n, unsigned w, unsigned char* out);
// Reads n values of w bits from packedBytes(n, w) bytes at in.
void unpack(const unsigned char* in, std::size_t n, unsigned w, std::uint64_t* values);
// Whether the bits past n values of w bits in the last of packedBytes(n, w) bytes are zero.
bool paddingIsZero(const unsigned char* in, std::size_t n, unsigned w);

} // namespace zok::detail::bits

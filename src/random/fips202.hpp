#pragma once

// FIPS 202 sponge functions over Keccak-f[1600]: SHAKE128, SHAKE256, SHA3-256, SHA3-512,
// one-shot and incremental.

#include <cstddef>
#include <cstdint>

namespace zok::detail::fips202 {

// Sponge state: 25 little-endian lanes and a byte position within the current block.
struct KeccakState {
    uint64_t lanes[25];
    uint32_t pos;
};

// A sponge function: rate in bytes and the domain suffix with the first padding bit.
struct Sponge {
    uint32_t rate;
    uint8_t suffix;
};

inline constexpr Sponge kShake128{168, 0x1F};
inline constexpr Sponge kShake256{136, 0x1F};
inline constexpr Sponge kSha3_256{136, 0x06};
inline constexpr Sponge kSha3_512{72, 0x06};
inline constexpr size_t kSha3_256Bytes = 32;
inline constexpr size_t kSha3_512Bytes = 64;

// One-shot absorb of all input into a zeroed state, padded; squeezing (either form)
// may follow.
void absorbOnce(KeccakState& state, Sponge sponge, const uint8_t* in, size_t len);
// Permutes, then outputs the rate bytes of the state; nblocks times.
void squeezeBlocks(uint8_t* out, size_t nblocks, KeccakState& state, Sponge sponge);

// Incremental form: init, any number of absorbs, finalize, any number of squeezes.
void init(KeccakState& state);
void absorb(KeccakState& state, Sponge sponge, const uint8_t* in, size_t len);
void finalize(KeccakState& state, Sponge sponge);
void squeeze(uint8_t* out, size_t len, KeccakState& state, Sponge sponge);

void shake128(uint8_t* out, size_t outLen, const uint8_t* in, size_t inLen);
void shake256(uint8_t* out, size_t outLen, const uint8_t* in, size_t inLen);
void sha3_256(uint8_t out[kSha3_256Bytes], const uint8_t* in, size_t len);
void sha3_512(uint8_t out[kSha3_512Bytes], const uint8_t* in, size_t len);

} // namespace zok::detail::fips202

/*
 * Runs the Keccak sponge directly on the bytes of the lane array: input is XORed into the first
 * rate bytes, keccak::f1600 permutes, and output is copied from those same bytes. pos counts the
 * bytes of the current block already used. absorbOnce and finalize leave it at rate, so the first
 * squeeze permutes before copying. The incremental path must be called in order: init, absorbs,
 * finalize, squeezes. The one-shot hashes are absorbOnce followed by squeeze.
 */
#include "random/fips202.hpp"

#include "random/keccak.hpp"

#include <bit>
#include <cstring>

namespace zok::detail::fips202 {

// Lanes are read and written as their in-memory bytes.
static_assert(std::endian::native == std::endian::little, "little-endian host required");

namespace {

uint8_t* bytes(KeccakState& state) { return reinterpret_cast<uint8_t*>(state.lanes); }

// Works eight bytes at a time through memcpy, which allows any alignment, then finishes the tail
// byte by byte.
void xorBytes(KeccakState& state, size_t offset, const uint8_t* in, size_t len) {
    uint8_t* s = bytes(state) + offset;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, s + i, 8);
        std::memcpy(&b, in + i, 8);
        a ^= b;
        std::memcpy(s + i, &a, 8);
    }
    for (; i < len; ++i) s[i] ^= in[i];
}

// When pos is rate - 1, both XORs hit the same byte. The SHA3 suffix 0x06 then becomes 0x86.
void pad(KeccakState& state, Sponge sponge, size_t pos) {
    bytes(state)[pos] ^= sponge.suffix;
    bytes(state)[sponge.rate - 1] ^= 0x80;
}

void hash(uint8_t* out, size_t outLen, Sponge sponge, const uint8_t* in, size_t len) {
    KeccakState state;
    absorbOnce(state, sponge, in, len);
    squeeze(out, outLen, state, sponge);
}

} // namespace

void init(KeccakState& state) {
    std::memset(state.lanes, 0, sizeof state.lanes);
    state.pos = 0;
}

void absorbOnce(KeccakState& state, Sponge sponge, const uint8_t* in, size_t len) {
    init(state);
    // Input of exactly rate bytes leaves nothing over, so the padding goes into a fresh block at
    // position 0.
    for (; len >= sponge.rate; in += sponge.rate, len -= sponge.rate) {
        xorBytes(state, 0, in, sponge.rate);
        keccak::f1600(state.lanes);
    }
    xorBytes(state, 0, in, len);
    pad(state, sponge, len);
    // Block exhausted: the first squeeze permutes.
    state.pos = sponge.rate;
}

// Ignores pos and leaves it unchanged; each block permutes before it is copied.
void squeezeBlocks(uint8_t* out, size_t nblocks, KeccakState& state, Sponge sponge) {
    for (; nblocks > 0; --nblocks, out += sponge.rate) {
        keccak::f1600(state.lanes);
        std::memcpy(out, state.lanes, sponge.rate);
    }
}

void absorb(KeccakState& state, Sponge sponge, const uint8_t* in, size_t len) {
    while (len > 0) {
        // A full block is permuted only once more input arrives. finalize then sees pos == rate
        // and permutes before padding.
        if (state.pos == sponge.rate) {
            keccak::f1600(state.lanes);
            state.pos = 0;
        }
        const size_t take = len < sponge.rate - state.pos ? len : sponge.rate - state.pos;
        xorBytes(state, state.pos, in, take);
        // pos never exceeds rate (at most 168), so it fits in uint32_t.
        state.pos += static_cast<uint32_t>(take);
        in += take;
        len -= take;
    }
}

void finalize(KeccakState& state, Sponge sponge) {
    if (state.pos == sponge.rate) {
        keccak::f1600(state.lanes);
        state.pos = 0;
    }
    pad(state, sponge, state.pos);
    // Block exhausted: the first squeeze permutes.
    state.pos = sponge.rate;
}

// Successive squeezes continue one stream. With SHAKE256 (rate 136), two squeezes of 100 bytes go
// like this: the first permutes and copies bytes 0..99; the second copies 36 more, permutes, then
// copies 64.
void squeeze(uint8_t* out, size_t len, KeccakState& state, Sponge sponge) {
    while (len > 0) {
        if (state.pos == sponge.rate) {
            keccak::f1600(state.lanes);
            state.pos = 0;
        }
        const size_t take = len < sponge.rate - state.pos ? len : sponge.rate - state.pos;
        std::memcpy(out, bytes(state) + state.pos, take);
        state.pos += static_cast<uint32_t>(take);
        out += take;
        len -= take;
    }
}

void shake128(uint8_t* out, size_t outLen, const uint8_t* in, size_t inLen) { hash(out, outLen, kShake128, in, inLen); }
void shake256(uint8_t* out, size_t outLen, const uint8_t* in, size_t inLen) { hash(out, outLen, kShake256, in, inLen); }
void sha3_256(uint8_t out[kSha3_256Bytes], const uint8_t* in, size_t len) {
    hash(out, kSha3_256Bytes, kSha3_256, in, len);
}
void sha3_512(uint8_t out[kSha3_512Bytes], const uint8_t* in, size_t len) {
    hash(out, kSha3_512Bytes, kSha3_512, in, len);
}

} // namespace zok::detail::fips202

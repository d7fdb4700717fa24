// HKDF (RFC 5869) over an HMAC-SHA3-256 that always hashes its key first.
#include "random/fips202.hpp"

#include "base/SecureWipe.hpp"

#include <zok/alea.h>

#include <cstring>
#include <initializer_list>
#include <span>

namespace zok::detail {

namespace {

using Bytes = std::span<const uint8_t>;
using Digest = uint8_t[fips202::kSha3_256Bytes];

// SHA3-256 of the 136-byte block followed by the parts.
void sha3_256Of(Digest out, const uint8_t* block, std::initializer_list<Bytes> parts) {
    fips202::KeccakState state;
    fips202::init(state);
    fips202::absorb(state, fips202::kSha3_256, block, fips202::kSha3_256.rate);
    for (const Bytes part : parts) fips202::absorb(state, fips202::kSha3_256, part.data(), part.size());
    fips202::finalize(state, fips202::kSha3_256);
    fips202::squeeze(out, fips202::kSha3_256Bytes, state, fips202::kSha3_256);
    zok::detail::secureWipe(&state, sizeof state);
}

// HMAC keyed with K0 = SHA3-256(key) padded with zeros to the 136-byte block. The
// message is consumed before out is written, so out may be one of its parts.
void hmacSha3_256(Digest out, Bytes key, std::initializer_list<Bytes> message) {
    constexpr size_t kBlock = fips202::kSha3_256.rate;
    uint8_t k0[kBlock] = {};
    fips202::sha3_256(k0, key.data(), key.size());
    uint8_t pad[kBlock];
    for (size_t i = 0; i < kBlock; ++i) pad[i] = k0[i] ^ 0x36;
    Digest inner;
    sha3_256Of(inner, pad, message);
    for (size_t i = 0; i < kBlock; ++i) pad[i] = k0[i] ^ 0x5c;
    sha3_256Of(out, pad, {Bytes(inner, sizeof inner)});
    zok::detail::secureWipe(k0, sizeof k0);
    zok::detail::secureWipe(pad, sizeof pad);
    zok::detail::secureWipe(inner, sizeof inner);
}

} // namespace

} // namespace zok::detail

extern "C" int alea_hkdf(const uint8_t* ikm, size_t ikm_len, const uint8_t* salt, size_t salt_len, const uint8_t* info,
                         size_t info_len, uint8_t* okm, size_t okm_len) {
    using namespace zok::detail;
    if ((ikm == nullptr && ikm_len != 0) || (salt == nullptr && salt_len != 0) || (info == nullptr && info_len != 0) ||
        (okm == nullptr && okm_len != 0) || okm_len > ALEA_HKDF_MAX_OKM)
        return ALEA_ERR_INVALID_ARG;
    Digest prk;
    hmacSha3_256(prk, Bytes(salt, salt_len), {Bytes(ikm, ikm_len)});
    Digest t;
    size_t tLength = 0;
    for (uint8_t counter = 1; okm_len > 0; ++counter) {
        hmacSha3_256(t, Bytes(prk, sizeof prk), {Bytes(t, tLength), Bytes(info, info_len), Bytes(&counter, 1)});
        tLength = sizeof t;
        const size_t take = okm_len < tLength ? okm_len : tLength;
        std::memcpy(okm, t, take);
        okm += take;
        okm_len -= take;
    }
    zok::detail::secureWipe(prk, sizeof prk);
    zok::detail::secureWipe(t, sizeof t);
    return ALEA_OK;
}

#pragma once

// Independent references computed with OpenSSL's EVP digests.

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zok::test {

using Bytes = std::vector<uint8_t>;

// Whole output in one call: OpenSSL 3.0 does not continue an XOF after a final call.
inline Bytes opensslDigest(const EVP_MD* md, const Bytes& in, size_t outLen) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes out(outLen);
    const bool xof = (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0;
    const bool ok =
        ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1 &&
        EVP_DigestUpdate(ctx, in.data(), in.size()) == 1 &&
        (xof ? EVP_DigestFinalXOF(ctx, out.data(), outLen) == 1 : EVP_DigestFinal_ex(ctx, out.data(), nullptr) == 1);
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("OpenSSL digest failed");
    return out;
}

inline Bytes patternBytes(size_t len, uint8_t start = 0) {
    Bytes out(len);
    for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(start + 7 * i);
    return out;
}

} // namespace zok::test

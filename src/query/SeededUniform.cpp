#include "query/SeededUniform.hpp"

#include "arith/AlignedArray.hpp"

#include <openssl/evp.h>

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace zok::detail {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The first `words` 64-bit words of SHAKE256(seed); a longer output starts with a shorter one.
std::vector<std::uint64_t> shake(const UniformSeed& seed, std::size_t words) {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) throw std::bad_alloc();
    std::vector<std::uint64_t> out(words);
    if (EVP_DigestInit_ex(context.get(), EVP_shake256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), seed.data(), seed.size()) != 1 ||
        EVP_DigestFinalXOF(context.get(), reinterpret_cast<unsigned char*>(out.data()), words * 8) != 1)
        throw std::runtime_error("SHAKE256 failed");
    return out;
}

} // namespace

void expandUniform(const UniformSeed& seed, std::uint64_t q, std::uint64_t* out) {
    const std::uint64_t mask = (std::uint64_t{1} << std::bit_width(q)) - 1;
    // The preset primes lie just below a power of two: a few extra words almost always do.
    std::size_t words = kDegree + 64;
    for (;;) {
        const std::vector<std::uint64_t> stream = shake(seed, words);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < words && kept < kDegree; ++i) {
            const std::uint64_t v = stream[i] & mask;
            if (v < q) out[kept++] = v;
        }
        if (kept == kDegree) return;
        words *= 2;
    }
}

} // namespace zok::detail

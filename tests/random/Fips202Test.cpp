/*
 * Checks the Keccak-f[1600] permutation and the FIPS 202 functions built on it, once per Keccak
 * kernel level. The dispatched permutation must match the portable one over chained states and
 * give known lanes for the zero state. SHA3-256, SHA3-512, SHAKE128 and SHAKE256 must match
 * OpenSSL's EVP digests, both one-shot and through the incremental calls. Those calls run in the
 * order init, absorb, finalize, squeeze, or absorbOnce then squeezeBlocks.
 */
#include "random/fips202.hpp"
#include "random/keccak.hpp"

#include "KernelFixture.hpp"
#include "OpensslReference.hpp"

#include <random>

namespace zok::test {
namespace {

namespace fips202 = detail::fips202;
namespace keccak = detail::keccak;

class KeccakKernels : public KernelTest {};

// The permutation through the dispatcher at this level, against the portable kernel.
TEST_P(KeccakKernels, AgreeOnChainedRandomStates) {
    // A fixed mt19937_64 seed makes the run repeatable; each step permutes the previous output, so
    // 200 distinct states are compared.
    std::mt19937_64 rng(7);
    uint64_t portable[25], dispatched[25];
    for (uint64_t& lane : portable) lane = rng();
    std::copy(std::begin(portable), std::end(portable), dispatched);
    for (int i = 0; i < 200; ++i) {
        keccak::f1600Portable(portable);
        keccak::f1600(dispatched);
        ASSERT_TRUE(std::equal(std::begin(portable), std::end(portable), dispatched)) << "step " << i;
    }
}

// The pinned lanes tie the dispatched permutation to fixed values rather than only to the portable
// kernel.
TEST_P(KeccakKernels, ZeroStateKnownAnswer) {
    // First lanes of Keccak-f[1600] applied to the all-zero state.
    uint64_t lanes[25] = {};
    keccak::f1600(lanes);
    EXPECT_EQ(lanes[0], 0xF1258F7940E1DDE7ULL);
    EXPECT_EQ(lanes[1], 0x84D5CCF933C0478AULL);
    EXPECT_EQ(lanes[24], 0xEAF1FF7B5CECA249ULL);
}

class Fips202Digests : public KernelTest {};

// Message lengths around the rates 72, 136 and 168.
constexpr size_t kLengths[] = {0, 1, 71, 72, 73, 135, 136, 137, 167, 168, 169, 500};

// The lengths sit on both sides of the rates of SHA3-512 (72), SHA3-256 and SHAKE256 (136) and
// SHAKE128 (168), so padding falls both inside the last block and in a new one.
TEST_P(Fips202Digests, OneShotMatchOpenSsl) {
    for (const size_t len : kLengths) {
        const Bytes msg = patternBytes(len, static_cast<uint8_t>(len));
        Bytes out(64);
        fips202::sha3_256(out.data(), msg.data(), len);
        // out holds 64 bytes for SHA3-512, so only its first 32 are the SHA3-256 digest.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), opensslDigest(EVP_sha3_256(), msg, 32)) << len;
        fips202::sha3_512(out.data(), msg.data(), len);
        EXPECT_EQ(out, opensslDigest(EVP_sha3_512(), msg, 64)) << len;
        Bytes xof(400);
        fips202::shake128(xof.data(), xof.size(), msg.data(), len);
        EXPECT_EQ(xof, opensslDigest(EVP_shake128(), msg, 400)) << len;
        fips202::shake256(xof.data(), xof.size(), msg.data(), len);
        EXPECT_EQ(xof, opensslDigest(EVP_shake256(), msg, 400)) << len;
    }
}

// The absorb pieces sum to 700 and include an empty piece and pieces ending on rate boundaries.
// The same pieces are then squeezed, and the final squeeze takes the last 200 of 900 bytes.
// finalize must come between absorbing and squeezing.
TEST_P(Fips202Digests, IncrementalInUnevenPiecesMatchesOpenSsl) {
    const Bytes msg = patternBytes(700, 3);
    const size_t pieces[] = {0, 1, 135, 136, 2, 167, 259};
    for (const auto& [sponge, md] :
         {std::pair{fips202::kShake128, EVP_shake128()}, std::pair{fips202::kShake256, EVP_shake256()}}) {
        fips202::KeccakState state;
        fips202::init(state);
        size_t offset = 0;
        for (const size_t piece : pieces) {
            fips202::absorb(state, sponge, msg.data() + offset, piece);
            offset += piece;
        }
        ASSERT_EQ(offset, msg.size());
        fips202::finalize(state, sponge);
        Bytes out(900);
        offset = 0;
        for (const size_t piece : pieces) {
            fips202::squeeze(out.data() + offset, piece, state, sponge);
            offset += piece;
        }
        fips202::squeeze(out.data() + offset, out.size() - offset, state, sponge);
        EXPECT_EQ(out, opensslDigest(md, msg, out.size())) << sponge.rate;
    }
}

// absorbOnce absorbs and pads all 300 bytes with no finalize call, and squeezeBlocks then yields 3
// whole 136-byte blocks, matching OpenSSL's first 408 bytes.
TEST_P(Fips202Digests, AbsorbOnceThenBlocksMatchesOpenSsl) {
    const Bytes seed = patternBytes(300, 11);
    fips202::KeccakState state;
    fips202::absorbOnce(state, fips202::kShake256, seed.data(), seed.size());
    Bytes out(3 * 136);
    fips202::squeezeBlocks(out.data(), 3, state, fips202::kShake256);
    EXPECT_EQ(out, opensslDigest(EVP_shake256(), seed, out.size()));
}

ZOK_ALL_KERNELS(KeccakKernels);
ZOK_ALL_KERNELS(Fips202Digests);

} // namespace
} // namespace zok::test

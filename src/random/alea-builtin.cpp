#include "random/alea-builtin.hpp"

#include "random/alea-gaussian.hpp"

#include "base/SecureWipe.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace zok::detail::alea_builtin {

namespace {

using fips202::KeccakState;
using fips202::Sponge;

Sponge spongeOf(const alea_state& state) {
    return state.algorithm == ALEA_ALGORITHM_SHAKE128 ? fips202::kShake128 : fips202::kShake256;
}

size_t seedLength(int algorithm) { return algorithm == ALEA_ALGORITHM_SHAKE128 ? 32 : 64; }

void restart(alea_state& state, const uint8_t* seed) {
    const Sponge sponge = spongeOf(state);
    fips202::absorbOnce(*state.keccak, sponge, seed, seedLength(state.algorithm));
    fips202::squeezeBlocks(state.block, 1, *state.keccak, sponge);
    state.position = 0;
}

// Bit count without a library call (the baseline instruction set has no popcnt).
inline int bitCount(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555ULL;
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
}

// Reads the stream for a sampler loop with the position held in a register (stores to
// the caller's integers could otherwise alias it); written back when done.
class Cursor {
public:
    explicit Cursor(alea_state& state)
        : state_(state), block_(state.block), length_(state.blockLength), position_(state.position) {}
    ~Cursor() { state_.position = position_; }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Next kBytes stream bytes as a little-endian word; one plain load while the block
    // holds eight more bytes.
    template <size_t kBytes>
    uint64_t next() {
        static_assert(kBytes >= 1 && kBytes <= 8);
        uint64_t value = 0;
        if (length_ - position_ >= 8) {
            std::memcpy(&value, block_ + position_, 8);
            position_ += kBytes;
            return kBytes == 8 ? value : value & ((uint64_t{1} << (8 * kBytes)) - 1);
        }
        state_.position = position_;
        read(state_, &value, kBytes);
        position_ = state_.position;
        return value;
    }

private:
    alea_state& state_;
    const uint8_t* const block_;
    const size_t length_;
    size_t position_;
};

// One CBD value per element from two reads of kBytes. Up to 32 bits a half, x and the
// complement of y share one bit count: popcount(x) - popcount(y) equals
// popcount(x) + popcount(~y & mask) - eta.
template <class T, size_t kBytes>
void cbdValues(alea_state& state, T* dst, size_t count, size_t eta) {
    const uint64_t mask = (uint64_t{1} << eta) - 1;
    Cursor stream(state);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t x = stream.next<kBytes>() & mask;
        const uint64_t y = stream.next<kBytes>() & mask;
        if constexpr (kBytes <= 4)
            dst[i] = static_cast<T>(bitCount(x | ((~y & mask) << 32))) - static_cast<T>(eta);
        else
            dst[i] = static_cast<T>(bitCount(x)) - static_cast<T>(bitCount(y));
    }
}

template <class T, size_t... kBytes>
void cbdValuesOfWidth(alea_state& state, T* dst, size_t count, size_t eta, std::index_sequence<kBytes...>) {
    using Loop = void (*)(alea_state&, T*, size_t, size_t);
    constexpr Loop loops[] = {cbdValues<T, kBytes + 1>...};
    loops[(eta + 7) / 8 - 1](state, dst, count, eta);
}

} // namespace

alea_state* init(const uint8_t* seed, int algorithm) {
    if (seed == nullptr || (algorithm != ALEA_ALGORITHM_SHAKE128 && algorithm != ALEA_ALGORITHM_SHAKE256))
        return nullptr;
    auto* state = static_cast<alea_state*>(std::malloc(sizeof(alea_state)));
    if (state == nullptr) return nullptr;
    state->algorithm = algorithm;
    state->blockLength = algorithm == ALEA_ALGORITHM_SHAKE128 ? fips202::kShake128.rate : fips202::kShake256.rate;
    state->position = 0;
    state->block = static_cast<uint8_t*>(std::malloc(state->blockLength));
    state->keccak = static_cast<KeccakState*>(std::malloc(sizeof(KeccakState)));
    if (state->block == nullptr || state->keccak == nullptr) {
        std::free(state->block);
        std::free(state->keccak);
        std::free(state);
        return nullptr;
    }
    restart(*state, seed);
    return state;
}

int release(alea_state* state) {
    if (state == nullptr) return ALEA_OK;
    // The stream is key material: leave none of it in freed memory.
    zok::detail::secureWipe(state->block, state->blockLength);
    zok::detail::secureWipe(state->keccak, sizeof(KeccakState));
    std::free(state->block);
    std::free(state->keccak);
    std::free(state);
    return ALEA_OK;
}

int reseed(alea_state* state, const uint8_t* seed) {
    if (state == nullptr || seed == nullptr) return ALEA_ERR_INVALID_ARG;
    if (state->algorithm != ALEA_ALGORITHM_SHAKE128 && state->algorithm != ALEA_ALGORITHM_SHAKE256) return ALEA_OK;
    restart(*state, seed);
    return ALEA_OK;
}

void refillingRead(alea_state& state, uint8_t* dst, size_t len) {
    const Sponge sponge = spongeOf(state);
    const size_t blockLength = state.blockLength;
    for (;;) {
        if (state.position == blockLength) {
            // Whole blocks go straight to the caller; the block stays exhausted, so the
            // stream is the same as when they pass through it.
            if (len >= blockLength) {
                const size_t blocks = len / blockLength;
                fips202::squeezeBlocks(dst, blocks, *state.keccak, sponge);
                dst += blocks * blockLength;
                len -= blocks * blockLength;
                if (len == 0) return;
            }
            fips202::squeezeBlocks(state.block, 1, *state.keccak, sponge);
            state.position = 0;
        }
        const size_t available = blockLength - state.position;
        if (len <= available) {
            if (len != 0) std::memcpy(dst, state.block + state.position, len);
            state.position += len;
            return;
        }
        std::memcpy(dst, state.block + state.position, available);
        dst += available;
        len -= available;
        state.position = blockLength;
    }
}

int getRandomBytes(alea_state* state, uint8_t* dst, size_t len) {
    if (state == nullptr || (dst == nullptr && len != 0)) return ALEA_ERR_INVALID_ARG;
    read(*state, dst, len);
    return ALEA_OK;
}

template <class U>
int wordArrayInRange(alea_state* state, U* dst, size_t count, U bound) {
    if (state == nullptr || (dst == nullptr && count != 0) || bound == 0) return ALEA_ERR_INVALID_ARG;
    const U threshold = rejectionThreshold(bound);
    Cursor stream(*state);
    for (size_t i = 0; i < count; ++i) {
        U x;
        do x = static_cast<U>(stream.next<sizeof(U)>());
        while (x < threshold);
        dst[i] = x % bound;
    }
    return ALEA_OK;
}

template <class T>
int sampleHwt(alea_state* state, T* dst, size_t n, int h) {
    if (state == nullptr || dst == nullptr || n == 0 || n > kHwtMaxCount || h < 0 || static_cast<size_t>(h) > n)
        return ALEA_ERR_INVALID_ARG;
    std::fill(dst, dst + n, T{0});
    auto* idx = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
    if (idx == nullptr) return ALEA_ERR_NO_MEMORY;

    // idx[k] uniform in [0, s - 1] for s = n - 1 - k, by 30-bit multiply-and-shift. The
    // rejection threshold 2^30 mod s is below s, so it is computed only for the rare draw
    // whose low part is below s.
    constexpr uint64_t kMask30 = (uint64_t{1} << 30) - 1;
    Cursor stream(*state);
    for (size_t k = 0; k + 1 < n; ++k) {
        const uint64_t s = n - 1 - k;
        uint64_t m = (stream.next<4>() & kMask30) * s;
        if ((m & kMask30) < s) {
            const uint64_t threshold = (uint64_t{1} << 30) % s;
            while ((m & kMask30) < threshold) m = (stream.next<4>() & kMask30) * s;
        }
        idx[k] = static_cast<uint32_t>(m >> 30);
    }

    // Zero while the index falls below the zeros still to place; one sign byte per
    // position, zeros included. Branch-free: the outcomes are random.
    int32_t zerosLeft = static_cast<int32_t>(n - static_cast<size_t>(h));
    for (size_t k = 0; k < n; ++k) {
        const int32_t zero = static_cast<int32_t>(idx[k]) < zerosLeft;
        zerosLeft -= zero;
        const T sign = T{1} - T{2} * static_cast<T>(stream.next<1>() & 1);
        dst[k] = sign * static_cast<T>(1 - zero);
    }
    std::free(idx);
    return ALEA_OK;
}

template <class T>
int sampleCbd(alea_state* state, T* dst, size_t count, size_t eta) {
    if (state == nullptr || (dst == nullptr && count != 0) || eta < 1 || eta > 63) return ALEA_ERR_INVALID_ARG;
    // ceil(eta / 8) bytes per half, keeping the low eta bits.
    cbdValuesOfWidth(*state, dst, count, eta, std::make_index_sequence<8>{});
    return ALEA_OK;
}

template <class T>
int sampleGaussian(alea_state* state, T* dst, size_t count, double sigma) {
    // Largest radius: sqrt(-2 ln 2^-32) for the smallest u.
    constexpr double kMaxRadius = 6.6604368892615815;
    constexpr double kLimit = sizeof(T) == 4 ? double{std::numeric_limits<int32_t>::max()} : 0x1p62;
    if (state == nullptr || (dst == nullptr && count != 0) || count % 2 != 0 || !std::isfinite(sigma) || sigma < 0 ||
        kMaxRadius * sigma >= kLimit)
        return ALEA_ERR_INVALID_ARG;
    // One 64-bit word per pair, read a chunk at a time: the same bytes in the same order.
    constexpr size_t kChunk = 128;
    uint64_t words[kChunk];
    for (size_t done = 0; done < count / 2;) {
        const size_t n = std::min(kChunk, count / 2 - done);
        read(*state, words, n * sizeof(uint64_t));
        alea_gaussian::pairs(words, n, sigma, dst + 2 * done);
        done += n;
    }
    zok::detail::secureWipe(words, sizeof words);
    return ALEA_OK;
}

template int wordArrayInRange<uint32_t>(alea_state*, uint32_t*, size_t, uint32_t);
template int wordArrayInRange<uint64_t>(alea_state*, uint64_t*, size_t, uint64_t);
template int sampleHwt<int32_t>(alea_state*, int32_t*, size_t, int);
template int sampleHwt<int64_t>(alea_state*, int64_t*, size_t, int);
template int sampleCbd<int32_t>(alea_state*, int32_t*, size_t, size_t);
template int sampleCbd<int64_t>(alea_state*, int64_t*, size_t, size_t);
template int sampleGaussian<int32_t>(alea_state*, int32_t*, size_t, double);
template int sampleGaussian<int64_t>(alea_state*, int64_t*, size_t, double);

} // namespace zok::detail::alea_builtin

/*
 * Precomputes the twiddle tables of a length-k number-theoretic transform over a prime q. Each
 * call runs the forward or backward transform through a kernel chosen from the active SIMD level.
 * The constructor derives a primitive 2k-th root psi, stores its powers in bit-reversed order and
 * regroups the inverse powers stage by stage. It also adds Shoup values, with 52-bit variants when
 * q is small enough for the multiply-add kernels. tables() hands out raw pointers into these
 * vectors, so they are valid only while the NTT lives.
 */
#include "arith/NTT.hpp"

#include "arith/Bits.hpp"
#include "arith/Modular.hpp"
#include "arith/NttKernels.hpp"
#include "arith/PrimeUtils.hpp"
#include "base/SimdLevel.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>

namespace zok::detail {

namespace {

// The smallest primitive 2N-th root of unity mod q.
uint64_t smallestPrimitiveRoot(uint64_t N, uint64_t q) {
    // Raising a primitive root g to (q - 1) / 2N gives an element of order exactly 2N; the
    // constructor checks that 2N divides q - 1 before calling this.
    const uint64_t g = utils::findPrimitiveRoot(q);
    const uint64_t psi0 = powMod(g, (q - 1) / (2 * N), q);
    // The primitive 2N-th roots are the odd powers of psi0.
    const uint64_t square = mulModSlow(psi0, psi0, q);
    // Walks psi0^3, psi0^5, ..., psi0^(2N-1) in N - 1 steps, keeping the minimum so the chosen
    // root does not depend on which generator was found.
    uint64_t best = psi0, power = psi0;
    for (uint64_t j = 1; j < N; ++j) {
        power = mulModSlow(power, square, q);
        best = std::min(best, power);
    }
    return best;
}

// floor(w 2^52 / q): Shoup values for 52-bit products.
uint64_t shoupPrecompute52(uint64_t w, uint64_t q) { return static_cast<uint64_t>((static_cast<u128>(w) << 52) / q); }

// Resizes shoup to match values, then fills it entry by entry with the given precompute function.
void fillShoup(const U64Vector& values, U64Vector& shoup, uint64_t q, uint64_t (*precompute)(uint64_t, uint64_t)) {
    shoup.resize(values.size());
    std::transform(values.begin(), values.end(), shoup.begin(),
                   [q, precompute](uint64_t w) { return precompute(w, q); });
}

constexpr uint64_t kIfmaPrimeBound = uint64_t{1} << 51; // 2q below 2^52

// The vector kernels keep values below 8q for R = 1, which the AVX2 signed
// compares need below 2^63.
constexpr uint64_t kVectorPrimeBound = uint64_t{1} << 60;
static_assert(kVectorPrimeBound <= (uint64_t{1} << 63) / 8);

enum class Kernel { Portable, Avx2, Avx512, Ifma };

// The vector kernels need 16 entries and q below kVectorPrimeBound; the
// multiply-add kernels give fully reduced results only (R = 1).
Kernel pickKernel(const ntt::Tables& tb, int R) {
    const simd::Level level = simd::active();
    // Fewer than 16 entries, the portable level or a prime of at least 2^60 each force the scalar
    // kernel, whatever R is.
    if (tb.n < 16 || level == simd::Level::Portable || tb.q >= kVectorPrimeBound) return Kernel::Portable;
    if (level == simd::Level::Avx2) return Kernel::Avx2;
    // Ifma also needs the 52-bit Shoup tables, which exist only for q below 2^51, and it never
    // serves R = 2 or 4.
    if (R == 1 && level >= simd::Level::Avx512Ifma && tb.rootsShoup52 != nullptr) return Kernel::Ifma;
    return Kernel::Avx512;
}

} // namespace

// Full-length transform, with k equal to the ring degree n.
NTT::NTT(uint64_t n, uint64_t q) : NTT(n, q, n) {}

NTT::NTT(uint64_t N, uint64_t q, uint64_t k) {
    // For example, N = 4096 with k = 1024 passes, while k = 3000 or k = 8192 throws.
    if (!std::has_single_bit(N) || !std::has_single_bit(k) || k > N)
        throw InvalidInputError("NTT degrees must be powers of two with k <= N, got N = ", N, ", k = ", k);
    if (q >= (uint64_t{1} << 62) || !utils::isPrime(q))
        throw InvalidInputError("NTT modulus must be a prime below 2^62, got ", q);
    // For example, N = 4 needs q ≡ 1 mod 8, as with q = 17.
    if ((q - 1) % (2 * N) != 0)
        throw InvalidInputError("NTT modulus ", q, " has no primitive ", 2 * N, "-th root of unity");

    q_ = q;
    twoQ_ = 2 * q;
    n_ = k;
    // Raising the 2N-th root to N / k gives a primitive 2k-th root. For N = 4096 and k = 1024 the
    // exponent is 4.
    const uint64_t psi = powMod(smallestPrimitiveRoot(N, q), N / k, q);
    const uint64_t psiInv = invModPrime(psi, q);
    const uint64_t psiShoup = shoupPrecompute(psi, q), psiInvShoup = shoupPrecompute(psiInv, q);

    // bits = log2 k, the width of the bit-reversed indices.
    const unsigned bits = static_cast<unsigned>(std::countr_zero(k));
    roots_.assign(k, 0);
    U64Vector inverse(k, 0);
    roots_[0] = inverse[0] = 1;
    uint64_t previous = 0;
    // Each step multiplies the previous entry by psi, so roots_[bitReverse(i)] = psi^i. For k = 4
    // the writes go to indices 2, 1, 3, holding psi, psi^2 and psi^3.
    for (uint64_t i = 1; i < k; ++i) {
        const uint64_t index = bitReverse(i, bits);
        roots_[index] = shoupMul(roots_[previous], psi, psiShoup, q);
        inverse[index] = shoupMul(inverse[previous], psiInv, psiInvShoup, q);
        previous = index;
    }
    // Stage by stage: new[0] = old[0], then old[k/2 .. k-1], old[k/4 .. k/2-1], ..., old[1].
    invRoots_.assign(k, 0);
    invRoots_[0] = inverse[0];
    uint64_t position = 1;
    // For k = 8 this copies old[4..7] to new[1..4], old[2..3] to new[5..6] and old[1] to new[7].
    // The loop ends once length reaches 0.
    for (uint64_t length = k / 2; length >= 1; length /= 2) {
        std::copy(inverse.begin() + length, inverse.begin() + 2 * length, invRoots_.begin() + position);
        position += length;
    }
    fillShoup(roots_, rootsShoup_, q, shoupPrecompute);
    fillShoup(invRoots_, invRootsShoup_, q, shoupPrecompute);
    // k % q keeps the base below q before inversion.
    nInv_ = invModPrime(k % q, q);
    nInvShoup_ = shoupPrecompute(nInv_, q);
    // lastFactor is the last inverse root times k^-1, kept with its Shoup value for the kernels.
    lastFactor_ = mulModSlow(invRoots_[k - 1], nInv_, q);
    lastFactorShoup_ = shoupPrecompute(lastFactor_, q);
    // Only primes below 2^51 get 52-bit tables. tables() reports their absence as null pointers,
    // which pickKernel reads as no Ifma kernel.
    if (q < kIfmaPrimeBound) {
        fillShoup(roots_, rootsShoup52_, q, shoupPrecompute52);
        fillShoup(invRoots_, invRootsShoup52_, q, shoupPrecompute52);
        nInvShoup52_ = shoupPrecompute52(nInv_, q);
        lastFactorShoup52_ = shoupPrecompute52(lastFactor_, q);
    }
}

ntt::Tables NTT::tables() const {
    const bool has52 = !rootsShoup52_.empty();
    return {n_,
            q_,
            twoQ_,
            roots_.data(),
            rootsShoup_.data(),
            invRoots_.data(),
            invRootsShoup_.data(),
            nInv_,
            nInvShoup_,
            lastFactor_,
            lastFactorShoup_,
            has52 ? rootsShoup52_.data() : nullptr,
            has52 ? invRootsShoup52_.data() : nullptr,
            nInvShoup52_,
            lastFactorShoup52_};
}

// firstT is the half-length of the first butterfly stage; the kernel is chosen again on every
// call.
void NTT::forward(uint64_t* a, uint64_t firstT, int R) const {
    const ntt::Tables tb = tables();
    if constexpr (simd::kX86Kernels) {
        switch (pickKernel(tb, R)) {
        case Kernel::Ifma: return ntt::forwardIfma(a, tb, firstT);
        case Kernel::Avx512: return ntt::forwardAvx512(a, tb, firstT, R);
        case Kernel::Avx2: return ntt::forwardAvx2(a, tb, firstT, R);
        case Kernel::Portable: break;
        }
    }
    ntt::forwardPortable(a, tb, firstT, R);
}

template <int R>
void NTT::computeForward(uint64_t* a) const {
    static_assert(R == 1 || R == 2 || R == 4);
    forward(a, n_ / 2, R);
}

template <int R>
void NTT::computeForward(uint64_t* a, uint64_t k) const {
    static_assert(R == 1 || R == 2 || R == 4);
    if (!std::has_single_bit(k) || k > n_)
        throw InvalidInputError("Sparse NTT length must be a power of two up to ", n_, ", got ", k);
    // The skipped first stages would only copy the nonzero head into every segment.
    for (uint64_t filled = k; filled < n_; filled *= 2) std::copy(a, a + filled, a + filled);
    forward(a, k / 2, R);
}

template <int R>
void NTT::computeBackward(uint64_t* a) const {
    // Backward accepts only R = 1 and 2, while forward also allows 4.
    static_assert(R == 1 || R == 2);
    const ntt::Tables tb = tables();
    if constexpr (simd::kX86Kernels) {
        switch (pickKernel(tb, R)) {
        case Kernel::Ifma: return ntt::backwardIfma(a, tb);
        case Kernel::Avx512: return ntt::backwardAvx512(a, tb, R);
        case Kernel::Avx2: return ntt::backwardAvx2(a, tb, R);
        case Kernel::Portable: break;
        }
    }
    ntt::backwardPortable(a, tb, R);
}

// The single-stage entry points always use the portable kernel, whatever the SIMD level.
void NTT::forwardStage(uint64_t* a, uint64_t t) const { ntt::forwardStagePortable(a, tables(), t); }

void NTT::backwardStage(uint64_t* a, uint64_t t) const { ntt::backwardStagePortable(a, tables(), t); }

void NTT::backwardLastStage(uint64_t* a) const { ntt::backwardLastPortable(a, tables()); }

// Explicit instantiations for every R the static_asserts allow, since the template bodies live
// only in this file.
template void NTT::computeForward<1>(uint64_t*) const;
template void NTT::computeForward<2>(uint64_t*) const;
template void NTT::computeForward<4>(uint64_t*) const;
template void NTT::computeForward<1>(uint64_t*, uint64_t) const;
template void NTT::computeForward<2>(uint64_t*, uint64_t) const;
template void NTT::computeForward<4>(uint64_t*, uint64_t) const;
template void NTT::computeBackward<1>(uint64_t*) const;
template void NTT::computeBackward<2>(uint64_t*) const;

} // namespace zok::detail

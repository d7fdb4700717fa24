#include "engine/NTT.hpp"

#include "engine/Bits.hpp"
#include "engine/ModOps.hpp"
#include "engine/NTTAvx512.hpp"
#include "engine/PrimeUtils.hpp"

#include "core/SimdLevel.hpp"

#include <bit>
#include <stdexcept>

namespace deb {

using modops::mulShoupLazy;
using modops::shoupQuotient;
using modops::subIfAtLeast;

namespace {

// Lazy butterflies keep values below 4q, which must fit in 64 bits.
constexpr std::uint64_t kMaxPrime = std::uint64_t{1} << 62;
// The vector kernels work on blocks of 16 residues.
constexpr std::uint64_t kMinVectorDegree = 16;

// Applies butterfly(x, y, w, w_shoup) to every pair (a[i], a[i + t]) of a stage
// of half-size t; group j of the stage uses roots[j].
template <typename Butterfly>
void forEachButterfly(std::uint64_t* a, std::uint64_t degree, std::uint64_t t, const std::uint64_t* roots,
                      const std::uint64_t* roots_shoup, Butterfly butterfly) {
    const std::uint64_t groups = degree / (2 * t);
    for (std::uint64_t j = 0; j < groups; ++j) {
        const std::uint64_t w = roots[j];
        const std::uint64_t w_shoup = roots_shoup[j];
        std::uint64_t* x = a + 2 * j * t;
        std::uint64_t* y = x + t;
        for (std::uint64_t k = 0; k < t; ++k) {
            butterfly(x[k], y[k], w, w_shoup);
        }
    }
}

bool useVectorKernels(std::uint64_t degree) {
    return degree >= kMinVectorDegree && zok::detail::simd::active() >= zok::detail::simd::Level::Avx512;
}

void checkParameters(std::uint64_t degree, std::uint64_t prime) {
    if (degree == 0) {
        throw std::runtime_error("[NTT] degree must be a power of two.");
    }
    if (prime >= kMaxPrime) {
        throw std::invalid_argument("[NTT] prime must be below 2^62");
    }
    // 2N divides q - 1, so N <= (q - 1) / 2; the bound also keeps 2N from overflowing.
    if (degree > (prime - 1) / 2 || prime % (2 * degree) != 1 || !utils::isPrime(prime)) {
        throw std::runtime_error("Not an NTT-friendly prime given.");
    }
    if (!std::has_single_bit(degree)) {
        throw std::runtime_error("[NTT] degree must be a power of two.");
    }
}

// The smallest primitive 2N-th root of unity modulo q.
std::uint64_t smallestPrimitiveRoot(std::uint64_t degree, std::uint64_t q) {
    const std::uint64_t g = utils::findPrimitiveRoot(q);
    const std::uint64_t psi0 = modops::powModExact(g, (q - 1) / (2 * degree), q);
    // Every primitive 2N-th root is psi0 * omega^j for an N-th root omega = psi0^2.
    const std::uint64_t omega = modops::mulModExact(psi0, psi0, q);
    const std::uint64_t omega_shoup = shoupQuotient(omega, q);
    std::uint64_t candidate = psi0;
    std::uint64_t smallest = psi0;
    for (std::uint64_t j = 1; j < degree; ++j) {
        candidate = subIfAtLeast(mulShoupLazy(candidate, omega, omega_shoup, q), q);
        if (candidate < smallest) {
            smallest = candidate;
        }
    }
    return smallest;
}

} // namespace

NTT::NTT(std::uint64_t degree, std::uint64_t prime) : prime_(prime), two_prime_(2 * prime), degree_(degree) {
    checkParameters(degree, prime);
    const auto log_degree = static_cast<unsigned>(std::countr_zero(degree));
    const std::uint64_t psi = smallestPrimitiveRoot(degree, prime);
    const std::uint64_t psi_inverse = modops::powModExact(psi, prime - 2, prime);

    forward_roots_.assign(degree, 0);
    std::vector<std::uint64_t> inverse_powers(degree, 0);
    forward_roots_[0] = 1;
    inverse_powers[0] = 1;
    for (std::uint64_t j = 1; j < degree; ++j) {
        const std::uint64_t prev = bitReverse(j - 1, log_degree);
        const std::uint64_t cur = bitReverse(j, log_degree);
        forward_roots_[cur] = modops::mulModExact(psi, forward_roots_[prev], prime);
        inverse_powers[cur] = modops::mulModExact(psi_inverse, inverse_powers[prev], prime);
    }

    // Reading order of the backward stages: the groups of half-size 1 first.
    backward_roots_.reserve(degree);
    backward_roots_.push_back(inverse_powers[0]);
    for (std::uint64_t m = degree / 2; m >= 1; m /= 2) {
        backward_roots_.insert(backward_roots_.end(), inverse_powers.begin() + m, inverse_powers.begin() + 2 * m);
    }

    forward_roots_shoup_.resize(degree);
    backward_roots_shoup_.resize(degree);
    for (std::uint64_t i = 0; i < degree; ++i) {
        forward_roots_shoup_[i] = shoupQuotient(forward_roots_[i], prime);
        backward_roots_shoup_[i] = shoupQuotient(backward_roots_[i], prime);
    }
    degree_inverse_ = modops::powModExact(degree % prime, prime - 2, prime);
    degree_inverse_shoup_ = shoupQuotient(degree_inverse_, prime);
    last_root_scaled_ = modops::mulModExact(degree_inverse_, backward_roots_[degree - 1], prime);
    last_root_scaled_shoup_ = shoupQuotient(last_root_scaled_, prime);
}

void NTT::computeForwardNativeSingleStep(std::uint64_t* a, std::uint64_t t) const {
    const std::uint64_t m = degree_ / (2 * t);
    // Local copies: stores into `a` could otherwise alias the members.
    const std::uint64_t q = prime_;
    const std::uint64_t two_q = two_prime_;
    forEachButterfly(a, degree_, t, forward_roots_.data() + m, forward_roots_shoup_.data() + m,
                     [q, two_q](std::uint64_t& x, std::uint64_t& y, std::uint64_t w, std::uint64_t w_shoup) {
                         const std::uint64_t u = subIfAtLeast(x, two_q);
                         const std::uint64_t v = mulShoupLazy(y, w, w_shoup, q);
                         x = u + v;
                         y = u - v + two_q;
                     });
}

void NTT::computeBackwardNativeSingleStep(std::uint64_t* a, std::uint64_t t) const {
    const std::uint64_t first = degree_ - degree_ / t + 1;
    const std::uint64_t q = prime_;
    const std::uint64_t two_q = two_prime_;
    forEachButterfly(a, degree_, t, backward_roots_.data() + first, backward_roots_shoup_.data() + first,
                     [q, two_q](std::uint64_t& x, std::uint64_t& y, std::uint64_t w, std::uint64_t w_shoup) {
                         const std::uint64_t u = x;
                         const std::uint64_t v = y;
                         x = subIfAtLeast(u + v, two_q);
                         y = mulShoupLazy(u - v + two_q, w, w_shoup, q);
                     });
}

void NTT::computeBackwardNativeLast(std::uint64_t* a) const {
    const std::uint64_t half = degree_ / 2;
    const std::uint64_t q = prime_;
    const std::uint64_t two_q = two_prime_;
    const std::uint64_t inv = degree_inverse_;
    const std::uint64_t inv_shoup = degree_inverse_shoup_;
    const std::uint64_t last = last_root_scaled_;
    const std::uint64_t last_shoup = last_root_scaled_shoup_;
    std::uint64_t* y = a + half;
    for (std::uint64_t i = 0; i < half; ++i) {
        const std::uint64_t u = a[i];
        const std::uint64_t v = y[i];
        a[i] = mulShoupLazy(subIfAtLeast(u + v, two_q), inv, inv_shoup, q);
        y[i] = mulShoupLazy(u - v + two_q, last, last_shoup, q);
    }
}

void NTT::forwardStages(std::uint64_t* a) const {
    for (std::uint64_t t = degree_ / 2; t >= 1; t /= 2) {
        computeForwardNativeSingleStep(a, t);
    }
}

void NTT::backwardStages(std::uint64_t* a) const {
    for (std::uint64_t t = 1; t < degree_ / 2; t *= 2) {
        computeBackwardNativeSingleStep(a, t);
    }
}

template <int OutputModFactor>
void NTT::computeForward(std::uint64_t* a) const {
    static_assert(OutputModFactor == 1 || OutputModFactor == 2 || OutputModFactor == 4);
    if (useVectorKernels(degree_)) {
        avx512::forwardTransform(a, {prime_, degree_, forward_roots_.data(), forward_roots_shoup_.data()},
                                 OutputModFactor);
        return;
    }
    forwardStages(a);
    if constexpr (OutputModFactor != 4) {
        const std::uint64_t q = prime_;
        const std::uint64_t two_q = two_prime_;
        for (std::uint64_t i = 0; i < degree_; ++i) {
            a[i] = subIfAtLeast(a[i], two_q);
            if constexpr (OutputModFactor == 1) {
                a[i] = subIfAtLeast(a[i], q);
            }
        }
    }
}

template <int OutputModFactor>
void NTT::computeBackward(std::uint64_t* a) const {
    static_assert(OutputModFactor == 1 || OutputModFactor == 2);
    if (useVectorKernels(degree_)) {
        const avx512::NttTables tables{prime_, degree_, backward_roots_.data(), backward_roots_shoup_.data()};
        avx512::backwardStages(a, tables);
        avx512::backwardLast(a, tables, degree_inverse_, degree_inverse_shoup_, last_root_scaled_,
                             last_root_scaled_shoup_, OutputModFactor);
        return;
    }
    backwardStages(a);
    computeBackwardNativeLast(a);
    if constexpr (OutputModFactor == 1) {
        const std::uint64_t q = prime_;
        for (std::uint64_t i = 0; i < degree_; ++i) {
            a[i] = subIfAtLeast(a[i], q);
        }
    }
}

template void NTT::computeForward<1>(std::uint64_t*) const;
template void NTT::computeForward<2>(std::uint64_t*) const;
template void NTT::computeForward<4>(std::uint64_t*) const;
template void NTT::computeBackward<1>(std::uint64_t*) const;
template void NTT::computeBackward<2>(std::uint64_t*) const;

} // namespace deb

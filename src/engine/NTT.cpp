#include "engine/NTT.hpp"

#include "arith/PrimeUtils.hpp"

#include <bit>
#include <stdexcept>

namespace deb {

namespace {

// Lazy butterflies keep values below 4q, which must fit in 64 bits.
constexpr std::uint64_t kMaxPrime = std::uint64_t{1} << 62;

std::uint64_t checkedDegree(std::uint64_t degree, std::uint64_t prime) {
    if (degree == 0) {
        throw std::runtime_error("[NTT] degree must be a power of two.");
    }
    if (prime >= kMaxPrime) {
        throw std::invalid_argument("[NTT] prime must be below 2^62");
    }
    // 2N divides q - 1, so N <= (q - 1) / 2; the bound also keeps 2N from overflowing.
    if (degree > (prime - 1) / 2 || prime % (2 * degree) != 1 || !zok::detail::utils::isPrime(prime)) {
        throw std::runtime_error("Not an NTT-friendly prime given.");
    }
    if (!std::has_single_bit(degree)) {
        throw std::runtime_error("[NTT] degree must be a power of two.");
    }
    return degree;
}

} // namespace

NTT::NTT(std::uint64_t degree, std::uint64_t prime) : ntt_(checkedDegree(degree, prime), prime) {}

} // namespace deb

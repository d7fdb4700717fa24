/*
 * Maps a modulus bit width to its compact prime and to a degree-4096 transform over that prime.
 * Both are cached for the process: the prime table is filled once, on first use, for every allowed
 * width, and each transform is built lazily, one per width, behind a mutex, so a returned
 * reference stays valid for the whole process.
 */
#include "query/CompactModulus.hpp"

#include "arith/PrimeUtils.hpp"
#include "query/CompactScores.hpp"

#include <zok/Error.hpp>

#include <array>
#include <memory>
#include <mutex>

namespace zok::detail {

namespace {

constexpr unsigned kMin = CompactScores::kMinModulusBits;
constexpr unsigned kMax = CompactScores::kMaxModulusBits;

unsigned checkedBits(unsigned bits) {
    if (bits < kMin || bits > kMax)
        throw InvalidInputError("Compact modulus bits must lie in ", kMin, " .. ", kMax, ", got ", bits);
    return bits;
}

} // namespace

std::uint64_t compactModulus(unsigned bits) {
    static const auto moduli = [] {
        std::array<std::uint64_t, kMax + 1> table{};
        for (unsigned b = kMin; b <= kMax; ++b)
            table[b] = utils::seekPrimes(std::uint64_t{1} << b, 2 * kDegree, 1, true).front();
        return table;
    }();
    return moduli[checkedBits(bits)];
}

const NTT& compactTransform(unsigned bits) {
    static std::array<std::unique_ptr<const NTT>, kMax + 1> transforms;
    static std::mutex mutex;
    // compactModulus validates bits before the lock is taken, so the index into transforms below
    // is always in range.
    const std::uint64_t q = compactModulus(bits);
    const std::lock_guard<std::mutex> lock(mutex);
    auto& slot = transforms[bits];
    if (!slot) slot = std::make_unique<const NTT>(kDegree, q);
    return *slot;
}

} // namespace zok::detail

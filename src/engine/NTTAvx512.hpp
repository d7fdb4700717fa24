#pragma once

#include <cstdint>

// AVX-512 forms of the NTT passes; callers check the CPU first. Same arithmetic
// as the portable butterflies, eight lanes at a time; the degree is at least 16.
namespace deb::avx512 {

struct NttTables {
    std::uint64_t prime;
    std::uint64_t degree;
    const std::uint64_t* roots;       // forward or backward table, in reading order
    const std::uint64_t* roots_shoup;
};

// All forward stages, then reduction to [0, output_mod_factor * q) (factor 1, 2 or 4).
void forwardTransform(std::uint64_t* a, const NttTables& tables, int output_mod_factor);

// All backward stages but the last, values in [0, 2q).
void backwardStages(std::uint64_t* a, const NttTables& tables);
// The last backward stage with the 1/N scaling folded into its two constants;
// output in [0, output_mod_factor * q) (factor 1 or 2).
void backwardLast(std::uint64_t* a, const NttTables& tables, std::uint64_t degree_inverse,
                  std::uint64_t degree_inverse_shoup, std::uint64_t last_root_scaled,
                  std::uint64_t last_root_scaled_shoup, int output_mod_factor);

} // namespace deb::avx512

#pragma once

#include <cstdint>
#include <random>
#include <vector>

// n reproducible values below bound; the first two are bound - 1 and 0, the
// extremes likeliest to break a lazy reduction.
inline std::vector<std::uint64_t> randomResidues(std::size_t n, std::uint64_t bound, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_int_distribution<std::uint64_t> dist(0, bound - 1);
    std::vector<std::uint64_t> v(n);
    for (auto& x : v) {
        x = dist(gen);
    }
    v[0] = bound - 1;
    v[1] = 0;
    return v;
}

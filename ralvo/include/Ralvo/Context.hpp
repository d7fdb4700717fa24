#pragma once

#include <Ralvo/Export.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Ralvo {

// Parameter sets. Every one works over the same two primes, Q (index 0) and P (index 1):
// the ring preset SD3 has degree 4096 and rank 1; a module preset of degree n has rank
// 4096 / n, so that its module ciphertexts pack into one ring ciphertext of SD3.
enum class ParameterPreset : int32_t {
    SD3 = 44,     // ring, degree 4096
    MOD2048 = 45, // module, degree 2048, rank 2
    MOD1024 = 46, // module, degree 1024, rank 4
    MOD512 = 47,  // module, degree 512, rank 8
    MOD256 = 48,  // module, degree 256, rank 16
};

// The per-prime arithmetic of a context; internal to the library.
struct ContextArith;

// Fixed when makeContext returns; shared by everything made from the context.
struct ContextContent {
    ParameterPreset preset;
    uint64_t degree;
    uint64_t rank;                // 1 for the ring preset
    std::vector<uint64_t> primes; // by level index: 0 = Q, 1 = P
    std::shared_ptr<const ContextArith> arith;
};

using Context = std::shared_ptr<ContextContent>;

// Throws std::invalid_argument for an unknown preset. `options` (device numbers) are not used.
RALVO_API Context makeContext(ParameterPreset preset, const std::set<int>& options);
// Each throws std::invalid_argument for a null context.
RALVO_API uint64_t getDegree(const Context& ctx);
RALVO_API std::vector<uint64_t> getPrimeList(const Context& ctx);
RALVO_API uint64_t getRank(const Context& ctx);

// Where a ciphertext's storage lies; this build has host storage only: {0, 0}.
struct Device {
    uint32_t type = 0;
    int32_t id = 0;
};

} // namespace Ralvo

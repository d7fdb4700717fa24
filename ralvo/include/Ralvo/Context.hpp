#pragma once

#include <Ralvo/Export.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Ralvo {

// Parameter sets known to this library; only 44 (degree 4096, primes Q and P) exists here.
enum class ParameterPreset : int32_t { SD3 = 44 };

struct ContextContent {
    uint64_t degree;
    std::vector<uint64_t> primes; // by level index: 0 = Q, 1 = P
};

using Context = std::shared_ptr<ContextContent>;

// Throws std::invalid_argument for a preset other than 44.
RALVO_API Context makeContext(ParameterPreset preset, const std::set<int>& options);
RALVO_API uint64_t getDegree(const Context& ctx);
RALVO_API std::vector<uint64_t> getPrimeList(const Context& ctx);

} // namespace Ralvo

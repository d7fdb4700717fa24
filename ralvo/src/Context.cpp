#include <Ralvo/Context.hpp>

#include <stdexcept>
#include <string>

namespace Ralvo {

Context makeContext(ParameterPreset preset, const std::set<int>& /*options*/) {
    if (preset != ParameterPreset::SD3)
        throw std::invalid_argument("Unknown parameter preset " +
                                    std::to_string(static_cast<int32_t>(preset)));
    auto ctx = std::make_shared<ContextContent>();
    ctx->degree = 4096;
    ctx->primes = {0x3ffffffffbe0001ULL, 0x7ffffffd20001ULL};
    return ctx;
}

uint64_t getDegree(const Context& ctx) {
    if (!ctx) throw std::invalid_argument("Null Ralvo context");
    return ctx->degree;
}

std::vector<uint64_t> getPrimeList(const Context& ctx) {
    if (!ctx) throw std::invalid_argument("Null Ralvo context");
    return ctx->primes;
}

} // namespace Ralvo

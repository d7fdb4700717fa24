/*
 * Builds contexts from presets and holds the checks and residue helpers shared by the other
 * sources. makeContext takes the degree from the preset and derives the rank so that degree times
 * rank is the ring degree. It gives every preset the same first kTopLevel + 1 engine primes, with
 * one modular arithmetic per prime at the context's degree.
 */
#include <Ralvo/Context.hpp>

#include "Internal.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Ralvo {

namespace {

constexpr uint64_t kRingDegree = 4096;

uint64_t degreeOf(ParameterPreset preset) {
    switch (preset) {
    case ParameterPreset::SD3: return kRingDegree;
    case ParameterPreset::MOD2048: return 2048;
    case ParameterPreset::MOD1024: return 1024;
    case ParameterPreset::MOD512: return 512;
    case ParameterPreset::MOD256: return 256;
    }
    // Reached for any value outside the five listed cases, such as an integer cast to the enum.
    throw std::invalid_argument("Unknown parameter preset " + std::to_string(static_cast<int32_t>(preset)));
}

} // namespace

Context makeContext(ParameterPreset preset, const std::set<int>& /*options*/) {
    const uint64_t degree = degreeOf(preset);
    auto arith = std::make_shared<ContextArith>();
    auto ctx = std::make_shared<ContextContent>();
    ctx->preset = preset;
    ctx->degree = degree;
    // MOD512 gives 4096 / 512 = 8; SD3 gives 4096 / 4096 = 1.
    ctx->rank = kRingDegree / degree;
    ctx->primes.assign(deb::ZOK_IP0_PRIMES, deb::ZOK_IP0_PRIMES + detail::kTopLevel + 1);
    for (const uint64_t prime : ctx->primes) arith->primes.emplace_back(static_cast<unsigned>(degree), prime);
    ctx->arith = std::move(arith);
    return ctx;
}

uint64_t getDegree(const Context& ctx) { return detail::contentOf(ctx, "getDegree").degree; }

std::vector<uint64_t> getPrimeList(const Context& ctx) { return detail::contentOf(ctx, "getPrimeList").primes; }

uint64_t getRank(const Context& ctx) { return detail::contentOf(ctx, "getRank").rank; }

namespace detail {

const ContextContent& contentOf(const Context& ctx, const char* what) {
    // A context without arith, as none from makeContext is, counts as null too.
    if (!ctx || !ctx->arith) throw std::invalid_argument(std::string(what) + ": null Ralvo context");
    return *ctx;
}

void requireRing(const ContextContent& ctx, const char* what) {
    if (ctx.rank != 1) throw std::invalid_argument(std::string(what) + " needs the ring preset");
}

void requireSameContext(const ContextContent& a, const ContextContent& b, const char* what) {
    // Only presets are compared, so two contexts made separately from one preset count as the
    // same.
    if (a.preset != b.preset) throw std::invalid_argument(std::string(what) + ": contexts differ");
}

void refuseDevice(bool onDevice, const char* what) {
    if (onDevice) throw std::invalid_argument(std::string(what) + ": device storage is not available in this build");
}

void requirePositiveScale(double scale) {
    // The negated comparison also refuses NaN, for which scale > 0.0 is false; isfinite then
    // refuses infinity.
    if (!(scale > 0.0) || !std::isfinite(scale)) throw std::invalid_argument("Scale must be positive and finite");
}

deb::deb_poly viewOf(std::uint64_t prime, const std::uint64_t* residues, std::uint64_t degree) {
    // The engine reads through views of const data; it writes only to its outputs.
    return deb::deb_poly(prime, const_cast<std::uint64_t*>(residues), static_cast<unsigned>(degree));
}

void takeResidueClass(const std::uint64_t* ring, std::uint64_t k, std::uint64_t cls, std::uint64_t* out,
                      std::uint64_t outDegree) {
    // With k = 4, cls = 1 and outDegree = 1024 it reads ring[1], ring[5], ..., ring[4093].
    for (std::uint64_t i = 0; i < outDegree; ++i) out[i] = ring[cls + i * k];
}

} // namespace detail
} // namespace Ralvo
